import './effect_timing';
import { render } from 'preact';
import { createCoreServices } from './core_services';
import { ErrorBoundary } from './components/ErrorBoundary';
import { ScreenFlow } from './flow/ScreenFlow';
import { MiniTimerView } from './MiniTimerView';
import { ServicesContext } from './services';
import './theme.css';

// The mini timer window loads this same page with "#mini-timer"; it runs none
// of the root flow (no restore, no update check, no callbacks).
const root = document.getElementById('root')!;
if (window.location.hash === '#mini-timer') {
  render(
    <ErrorBoundary>
      <MiniTimerView />
    </ErrorBoundary>,
    root,
  );
} else {
  render(
    <ServicesContext.Provider value={createCoreServices()}>
      <ErrorBoundary>
        <ScreenFlow />
      </ErrorBoundary>
    </ServicesContext.Provider>,
    root,
  );
}
