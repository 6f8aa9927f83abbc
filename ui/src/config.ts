declare const __PLATFORM__: string;
declare const __SITE_NAME__: string;

export type Platform = 'windows' | 'linux';

/** The platform this page was built for; its words and its plug-in releases follow it. */
export const kPlatform: Platform = __PLATFORM__ === 'windows' ? 'windows' : 'linux';

/** The service's web site as the user knows it (not the API host). */
export const kSiteName: string = __SITE_NAME__;

export interface PlatformWords {
  /** The `platform` of the plug-in release this computer can install. */
  releasePlatform: string;
  showFolder: string;
  notYetAvailable: string;
  /** Shown while a plug-in installer runs, where the system asks for permission; null where it doesn't. */
  permissionHint: string | null;
}

const kWords: Record<Platform, PlatformWords> = {
  windows: {
    releasePlatform: 'windows',
    showFolder: 'Show in Explorer',
    notYetAvailable: 'Not yet for Windows',
    permissionHint: 'Windows will ask for permission.',
  },
  linux: {
    releasePlatform: 'linux',
    showFolder: 'Show in Files',
    notYetAvailable: 'Not yet for Linux',
    permissionHint: null,
  },
};

export function platformWords(platform: Platform): PlatformWords {
  return kWords[platform];
}

export const kWordsOfThisBuild = platformWords(kPlatform);
