import { render } from 'preact';
import { App } from './app';
import { connectQtBridge, hasQtTransport, type Bridge } from './bridge';
import { kSomethingWentWrong } from './rules/error_text';
import './styles.css';

/**
 * The shell's web channel inside the program. In a plain browser the dev server and the test builds
 * (`vite build --mode demo`) run the page on the fake core; the product never does, so it can't show
 * made-up sounds. Vite writes the mode in as a constant, so the product build drops this branch before
 * bundling and the fake's modules are not in it at all.
 */
async function connectBridge(): Promise<Bridge> {
  if (hasQtTransport()) return connectQtBridge();
  if (import.meta.env.MODE === 'development' || import.meta.env.MODE === 'demo') {
    const { installFakeBridge } = await import('./fake_bridge');
    return installFakeBridge();
  }
  throw new Error('the page runs outside the program');
}

const root = document.getElementById('app')!;
connectBridge().then(
  (bridge) => render(<App bridge={bridge} />, root),
  () => {
    root.textContent = kSomethingWentWrong;
  },
);
