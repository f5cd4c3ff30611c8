// A screen that throws while rendering shows what failed and a way back,
// never a blank window. "Try again" renders the screens anew.
import { Component, Fragment, type ComponentChildren } from 'preact';
import { thrownMessage } from '../../core/error_message';
import { describeError } from '../../core/errors';
import { ActionButton } from './ActionButton';
import { ErrorAlert } from './ErrorAlert';

interface Props {
  children: ComponentChildren;
}

interface State {
  failure: string | null;
  attempt: number;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { failure: null, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { failure: thrownMessage(error) };
  }

  componentDidCatch(error: unknown): void {
    console.error('[interface] a screen failed to render:', error);
  }

  render() {
    const { failure, attempt } = this.state;
    if (failure === null) return <Fragment key={attempt}>{this.props.children}</Fragment>;
    return (
      <div class="screen-frame error-boundary">
        <main class="screen-body">
          <ErrorAlert error={describeError(failure)} />
          <ActionButton fullWidth onClick={() => this.setState({ failure: null, attempt: attempt + 1 })}>
            Try again
          </ActionButton>
        </main>
      </div>
    );
  }
}
