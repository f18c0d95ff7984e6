// Window size and the heights that let the log and the partition list fill the window.

import { useEffect, useRef, useState, type RefObject } from 'react';

export const LAYOUT_METRICS = {
  BASE_MIN_HEIGHT: 80,
  PAGE_PADDING: 32,
  SAFETY_MARGIN: 70,
  PARTITION_FIXED_HEIGHT: 104,
} as const;

const RESIZE_SETTLE_MS = 50;
const LAYOUT_RECHECK_MS = 100;
const CHANGE_THRESHOLD_PX = 5;

export function useWindowSize() {
  const [size, setSize] = useState({ windowHeight: window.innerHeight, windowWidth: window.innerWidth });
  useEffect(() => {
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        clearTimeout(timer);
        timer = setTimeout(
          () => setSize({ windowHeight: window.innerHeight, windowWidth: window.innerWidth }),
          RESIZE_SETTLE_MS,
        );
      });
    };
    window.addEventListener('resize', onResize, { passive: true });
    onResize();
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      window.removeEventListener('resize', onResize);
    };
  }, []);
  return size;
}

export function computeMaxHeight(
  element: HTMLElement | null,
  windowHeight: number,
  minimum: number,
  reserve: number,
): number {
  if (!element) return minimum;
  const top = element.getBoundingClientRect().top;
  if (top <= 0) return minimum;
  const { PAGE_PADDING, SAFETY_MARGIN } = LAYOUT_METRICS;
  return Math.max(minimum, Math.floor(windowHeight - top - PAGE_PADDING - SAFETY_MARGIN - reserve));
}

/** The height left below the element down to the window's bottom; moves only by more than 5 px. */
export function useAutoMaxHeight(element: RefObject<HTMLElement | null>, minimum: number, reserve = 0): number {
  const { windowHeight } = useWindowSize();
  const [maxHeight, setMaxHeight] = useState(minimum);
  const stored = useRef(0);
  useEffect(() => {
    const check = () => {
      const next = computeMaxHeight(element.current, windowHeight, minimum, reserve);
      if (Math.abs(next - stored.current) > CHANGE_THRESHOLD_PX) {
        stored.current = next;
        setMaxHeight(next);
      }
    };
    check();
    // The layout above the element may still move after the first frame.
    const timer = setTimeout(check, LAYOUT_RECHECK_MS);
    return () => clearTimeout(timer);
  }, [element, windowHeight, minimum, reserve]);
  return maxHeight;
}
