import { useEffect, type DependencyList } from 'react';

/** Holds the subscriptions that `subscribe` makes while the page lives (and its inputs stay). */
export function useSubscriptions(subscribe: () => Array<() => void>, deps: DependencyList): void {
  useEffect(() => {
    const unsubscribers = subscribe();
    return () => unsubscribers.forEach((unsubscribe) => unsubscribe());
    // The caller lists what its subscriptions depend on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
