import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Bridge } from './bridge';

export const BridgeContext = createContext<Bridge | null>(null);

export function useBridge(): Bridge {
  const bridge = useContext(BridgeContext);
  if (!bridge) throw new Error('no bridge');
  return bridge;
}
