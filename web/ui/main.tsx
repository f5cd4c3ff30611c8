import { render } from 'preact';
import './theme.css';

function Placeholder() {
  return (
    <main class="placeholder">
      <h1>Kelvo Time</h1>
      <p>Norrel desktop agent</p>
    </main>
  );
}

render(<Placeholder />, document.getElementById('root')!);

// Deep-link deliveries are rare; their listener loads on demand.
void import('./deep_link_listener').then((m) => m.listenForDeepLinks());
