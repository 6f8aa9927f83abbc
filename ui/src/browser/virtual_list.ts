import type { RefObject } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

/** Row geometry of a list whose rows have known heights. */
export interface ListLayout {
  count: number;
  total: number;
  top(i: number): number;
  /** The first row whose bottom lies below y. */
  indexAt(y: number): number;
}

export function uniformLayout(count: number, stride: number, padEnd = 0): ListLayout {
  return {
    count,
    total: count ? count * stride + padEnd : 0,
    top: (i) => i * stride,
    indexAt: (y) => Math.max(0, Math.min(count, Math.floor(y / stride))),
  };
}

/** Rows of varying heights: `heights[i]` is the space row i takes, gaps included. */
export function variableLayout(heights: ArrayLike<number>): ListLayout {
  const count = heights.length;
  const tops = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) tops[i + 1] = tops[i]! + heights[i]!;
  return {
    count,
    total: tops[count]!,
    top: (i) => tops[i]!,
    indexAt: (y) => {
      let lo = 0;
      let hi = count;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (tops[mid + 1]! <= y) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    },
  };
}

const kOverscanPx = 240;

/**
 * The range of rows that lie in the window's view (plus a margin), for a list that scrolls with the
 * page. Only those rows are put into the document.
 */
export function useVisibleRange(layout: ListLayout): { ref: RefObject<HTMLDivElement | null>; first: number; last: number } {
  const ref = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: typeof window === 'undefined' ? 800 : window.innerHeight });
  const current = useRef(layout);
  current.current = layout;

  // A move that leaves the same rows in range renders nothing: the list is measured after every
  // render, so a view kept from before a move is corrected as soon as it would show other rows.
  const measure = () => {
    const el = ref.current;
    if (!el) return;
    const next = { top: -el.getBoundingClientRect().top, height: window.innerHeight };
    setView((prev) => (sameRange(rangeInView(current.current, prev), rangeInView(current.current, next)) ? prev : next));
  };

  useLayoutEffect(() => {
    window.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      window.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, []);
  // Content above the list (a pack opening, the filter line) moves it without a scroll.
  useLayoutEffect(measure);

  return { ref, ...rangeInView(layout, view) };
}

/** The rows that lie in a view of the list (plus the margin). */
function rangeInView(layout: ListLayout, view: { top: number; height: number }): { first: number; last: number } {
  const first = layout.indexAt(Math.max(0, view.top - kOverscanPx));
  const last = Math.min(layout.count, layout.indexAt(view.top + view.height + kOverscanPx) + 1);
  return { first, last };
}

const sameRange = (a: { first: number; last: number }, b: { first: number; last: number }) => a.first === b.first && a.last === b.last;
