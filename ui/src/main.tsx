import { render } from 'preact';
import { App } from './app';
import { connectBridge } from './bridge';
import { kSomethingWentWrong } from './rules/error_text';
import './styles.css';

const root = document.getElementById('app')!;
connectBridge().then(
  (bridge) => render(<App bridge={bridge} />, root),
  () => {
    root.textContent = kSomethingWentWrong;
  },
);
