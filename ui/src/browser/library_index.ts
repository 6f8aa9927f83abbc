import type { LocalFile } from '../bridge';
import { distinctInstruments, distinctKeys, fileSearchText } from '../rules/matching';

export interface Pack {
  code: string;
  /** Positions of the pack's files in the file list. */
  indices: number[];
  bytes: number;
}

/** Everything the browser derives from one file list; built again only when the list changes. */
export interface LibraryIndex {
  files: readonly LocalFile[];
  searchTexts: string[];
  packs: Pack[];
  instruments: string[];
  keys: string[];
}

export function buildLibraryIndex(files: readonly LocalFile[]): LibraryIndex {
  const searchTexts = new Array<string>(files.length);
  const byCode = new Map<string, Pack>();
  const packs: Pack[] = [];
  files.forEach((file, i) => {
    searchTexts[i] = fileSearchText(file);
    let pack = byCode.get(file.packCode);
    if (!pack) {
      pack = { code: file.packCode, indices: [], bytes: 0 };
      byCode.set(file.packCode, pack);
      packs.push(pack);
    }
    pack.indices.push(i);
    pack.bytes += typeof file.bytes === 'number' ? file.bytes : 0;
  });
  return { files, searchTexts, packs, instruments: distinctInstruments(files), keys: distinctKeys(files) };
}
