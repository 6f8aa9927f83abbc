import { useEffect, useState } from 'preact/hooks';
import { countText } from '../rules/count_text';
import type { InstalledPlugin, PluginProgress, Product, Release } from '../bridge';
import { useBridge } from '../bridge_context';
import { kWordsOfThisBuild, type PlatformWords } from '../config';
import { errorText, isSignedOutText } from '../rules/error_text';
import { fractionPercent } from '../rules/percent';
import { isNewerVersion } from '../rules/version_order';

export const kPluginsHeader = 'Plug-ins';
export const kPluginSubtitle = 'Plugin';
export const kInstall = 'Install';
export const kReinstall = 'Reinstall';
export const kInstalling = 'Installing…';
export const kPluginsFootnote = 'Plugins install into your plug-in folders. Restart your DAW or rescan.';

/** What the row offers, the first that applies. */
export type PluginAction =
  | { kind: 'downloading'; percent: number }
  | { kind: 'installing' }
  | { kind: 'update'; version: string }
  | { kind: 'installed'; version: string }
  | { kind: 'install' }
  | { kind: 'unavailable' };

/** The folded list's one line: "Plug-ins · 2 to install", or how many are installed when none waits. */
export function pluginsLine(actions: PluginAction[]): string {
  const waiting = actions.filter((a) => a.kind === 'install' || a.kind === 'update').length;
  if (waiting > 0) return `${kPluginsHeader} · ${countText(waiting)} to install`;
  const installed = actions.filter((a) => a.kind === 'installed').length;
  return installed > 0 ? `${kPluginsHeader} · ${countText(installed)} installed` : kPluginsHeader;
}

export function releaseFor(product: Product, platform: string): Release | undefined {
  return Array.isArray(product.releases) ? product.releases.find((r) => r?.platform === platform) : undefined;
}

export function pluginAction(release: Release | undefined, installedVersion: string | undefined, progress: PluginProgress | undefined): PluginAction {
  if (progress) {
    return progress.phase === 'downloading' ? { kind: 'downloading', percent: fractionPercent(progress.fraction) } : { kind: 'installing' };
  }
  if (!release) return { kind: 'unavailable' };
  if (installedVersion === undefined) return { kind: 'install' };
  if (isNewerVersion(release.version, installedVersion)) return { kind: 'update', version: release.version };
  return { kind: 'installed', version: installedVersion };
}

interface Props {
  products: Product[];
  installed: InstalledPlugin[];
  refreshInstalled: () => Promise<unknown>;
  onSignedOut: (message?: string) => void;
  words?: PlatformWords;
}

export function PluginList({ products, installed, refreshInstalled, onSignedOut, words = kWordsOfThisBuild }: Props) {
  const bridge = useBridge();
  const [progress, setProgress] = useState<Record<string, PluginProgress>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  // Folded to one line so the sounds below are in view; the rows stay in the document, hidden.
  const [open, setOpen] = useState(false);

  const dropProgress = (slug: string) =>
    setProgress((all) => {
      if (!(slug in all)) return all;
      const { [slug]: _dropped, ...rest } = all;
      return rest;
    });

  useEffect(
    () =>
      bridge.listen('plugin-progress', (p) => {
        if (!p || typeof p.slug !== 'string') return;
        if (p.phase === 'done') {
          dropProgress(p.slug);
          void refreshInstalled();
        } else {
          setProgress((all) => ({ ...all, [p.slug]: p }));
        }
      }),
    [bridge, refreshInstalled],
  );

  const install = async (product: Product) => {
    const { slug } = product;
    setErrors(({ [slug]: _old, ...rest }) => rest);
    setProgress((all) => ({ ...all, [slug]: { slug, phase: 'downloading', fraction: 0 } }));
    try {
      await bridge.invoke('install_plugin', { productId: product.productId, slug, title: product.title });
    } catch (e) {
      const text = errorText(e);
      if (isSignedOutText(text)) onSignedOut(text);
      else setErrors((all) => ({ ...all, [slug]: text }));
    }
    dropProgress(slug);
    void refreshInstalled();
  };

  if (products.length === 0) return null;

  const rows = products.map((product) => {
    const release = releaseFor(product, words.releasePlatform);
    const installedVersion = installed.find((i) => i.slug === product.slug)?.version;
    const held = progress[product.slug];
    return { product, release, installedVersion, held, action: pluginAction(release, installedVersion, held) };
  });

  return (
    <div class="plugins">
      <button type="button" class="group-header plugins-header" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span>{pluginsLine(rows.map((r) => r.action))}</span>
        <span class="pack-meta muted" aria-hidden="true">
          {open ? '▾' : '▸'}
        </span>
      </button>
      <ul class="plugin-list" hidden={!open}>
        {rows.map(({ product, release, installedVersion, held, action }) => {
          const updateOffered = release !== undefined && installedVersion !== undefined && isNewerVersion(release.version, installedVersion);
          const error = errors[product.slug];
          return (
            <li class="plugin-row" key={product.productId} data-slug={product.slug}>
              <div class="plugin-text">
                <div class="plugin-title">{product.title}</div>
                <div class="muted small">
                  {kPluginSubtitle}
                  {updateOffered ? ` · ${installedVersion} installed` : ''}
                </div>
              </div>
              <div class="plugin-action">{renderAction(action, words, () => void install(product))}</div>
              {held ? (
                <div class="meter plugin-meter">
                  <div class="meter-fill" style={{ width: `${held.phase === 'downloading' ? fractionPercent(held.fraction) : 100}%` }} />
                </div>
              ) : null}
              {held?.phase === 'installing' && words.permissionHint ? <div class="plugin-hint muted small">{words.permissionHint}</div> : null}
              {error ? (
                <div class="notice small plugin-error" role="alert">
                  {error}
                </div>
              ) : null}
            </li>
          );
        })}
      </ul>
      <p class="muted small plugin-footnote" hidden={!open}>
        {kPluginsFootnote}
      </p>
    </div>
  );
}

function renderAction(action: PluginAction, words: PlatformWords, install: () => void) {
  switch (action.kind) {
    case 'downloading':
      return <span class="action-text">Downloading {action.percent}%</span>;
    case 'installing':
      return <span class="action-text">{kInstalling}</span>;
    case 'update':
      return (
        <button class="primary" type="button" onClick={install}>
          Update to {action.version}
        </button>
      );
    case 'installed':
      return (
        <span class="action-text">
          Installed · {action.version}
          <a
            href="#"
            class="reinstall"
            onClick={(e) => {
              e.preventDefault();
              install();
            }}
          >
            {kReinstall}
          </a>
        </span>
      );
    case 'install':
      return (
        <button class="primary" type="button" onClick={install}>
          {kInstall}
        </button>
      );
    case 'unavailable':
      return <span class="action-text">{words.notYetAvailable}</span>;
  }
}
