import { countText } from './count_text';
import { sizeText } from './size_text';

const kBytesPerGigabyte = 1_000_000_000;
const kBytesPerMegabyte = 1_000_000;

/**
 * A disk-space figure: from a gigabyte on in gigabytes of 1,000,000,000 bytes with one decimal, rounded
 * half up ("3.1 GB", "1,234.5 GB"); below it in megabytes as `sizeText` reads them. A count that
 * `sizeText` would round up to 1000 MB already reads "1.0 GB".
 */
export function spaceText(bytes: number): string {
  const wholeMegabytes = Math.floor((bytes + kBytesPerMegabyte / 2) / kBytesPerMegabyte);
  if (wholeMegabytes < 1000) return sizeText(bytes);
  // Integer arithmetic keeps half-up rounding exact (toFixed rounds binary fractions).
  const tenths = Math.floor((bytes + kBytesPerGigabyte / 20) / (kBytesPerGigabyte / 10));
  return `${countText(Math.floor(tenths / 10))}.${tenths % 10} GB`;
}
