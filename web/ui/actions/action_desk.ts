// The desktop's actions (launcher menus, keyboard shortcuts, scripts) as the
// main window's page receives them. Each is carried out by the screen that
// has its button, through the button's own code: that screen registers a
// handler while it can act. A screen that has no such button (sign-in,
// registration, a failed load) registers a refusal instead. An action that
// arrives while neither is there (the session is still being restored, the
// dashboard still loading, a punch still on its way) waits for one. Actions
// run one at a time, in the order they came.
import type { FriendlyError } from '../services';

// The actions config/actions.json leaves to the page, in its order (declared_actions.test.ts checks).
export const APP_ACTIONS = [
  'toggle-timer',
  // What toggle-timer starts, and never a stop: the no-timer reminder's button.
  'start-timer',
  'punch-in-office',
  'punch-in-wfh',
  'punch-out',
  'show-mini-timer',
  // Starts the timer the idle stop ended again; never stops one.
  'resume-timer',
] as const;
export type AppAction = (typeof APP_ACTIONS)[number];

/** What an action came to. */
export type ActionOutcome =
  /** Carried out; the text says what happened (null: there is nothing to say, a window showed). */
  | { done: string | null }
  /** Not carried out: the button is not there or would be disabled. */
  | { refused: FriendlyError }
  /** Carried out and failed; the screen shows the failure where the button is. */
  | { failed: FriendlyError };

/** Carries the action out; null when the screen cannot decide yet (the action then waits). */
export type ActionHandler = () => Promise<ActionOutcome> | null;

export const isAppAction = (name: unknown): name is AppAction => APP_ACTIONS.includes(name as AppAction);

export class ActionDesk {
  private readonly queue: AppAction[] = [];
  private readonly handlers = new Map<AppAction, ActionHandler>();
  private readonly refusals = new Map<symbol, FriendlyError>();
  private draining = false;

  /** `report` tells the user what each action came to. */
  constructor(private readonly report: (action: AppAction, outcome: ActionOutcome) => Promise<void>) {}

  /** Actions as delivered; names this page does not know are dropped. */
  receive(names: unknown[]): void {
    this.queue.push(...names.filter(isAppAction));
    void this.drain();
  }

  /** Registers the handler of an action until the returned function is called. */
  handle(action: AppAction, handler: ActionHandler): () => void {
    this.handlers.set(action, handler);
    void this.drain();
    return () => {
      if (this.handlers.get(action) === handler) this.handlers.delete(action);
    };
  }

  /** Refuses every action with this reason until the returned function is called. */
  refuse(reason: FriendlyError): () => void {
    const token = Symbol('refusal');
    this.refusals.set(token, reason);
    void this.drain();
    return () => void this.refusals.delete(token);
  }

  private async drain(): Promise<void> {
    if (this.draining) return;
    this.draining = true;
    try {
      while (this.queue.length > 0) {
        const action = this.queue[0];
        // The newest refusal is the screen on show; it wins over a handler left behind.
        const refusal = [...this.refusals.values()].at(-1);
        const handler = this.handlers.get(action);
        const run = refusal ? null : (handler?.() ?? null);
        if (!refusal && !run) return;
        this.queue.shift();
        const outcome: ActionOutcome = run ? await run.catch(unexpected) : { refused: refusal! };
        await this.report(action, outcome).catch(() => undefined);
      }
    } finally {
      this.draining = false;
    }
  }
}

// The handlers catch their own failures; this keeps one that did not from stopping the desk.
const unexpected = (failure: unknown): ActionOutcome => ({
  failed: { title: 'Something went wrong', message: failure instanceof Error ? failure.message : String(failure) },
});
