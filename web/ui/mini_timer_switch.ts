// Collapses the main window into the mini timer window and back. The mini
// timer is created on the first collapse and afterwards only shown and
// hidden; it lives until the application quits.

import type { WebviewWindowOptions } from '../native/framework';
import { thrownMessage } from '../core/error_message';

export const MAIN_LABEL = 'main';
export const MINI_LABEL = 'mini-timer';
export const CREATE_TIMEOUT_MS = 8_000;
export const CREATE_FAILED = 'Compact timer bar failed to open';
export const CREATE_TIMED_OUT = 'Compact timer bar did not open in time';

export type MiniWindowOptions = WebviewWindowOptions;

/** The framework's window operations, addressed by label. */
export interface WindowOps {
  list(): Promise<string[]>;
  show(label: string): Promise<unknown>;
  hide(label: string): Promise<unknown>;
  setFocus(label: string): Promise<unknown>;
  isVisible(label: string): Promise<boolean>;
  setAlwaysOnTop(label: string, value: boolean): Promise<unknown>;
  startDragging(label: string): Promise<unknown>;
  /** Asks for a window; the outcome arrives as "window://created" or "window://error". */
  create(options: MiniWindowOptions): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

export interface WindowSwitcherDeps {
  windows: WindowOps;
  publishError(text: string): void;
  friendlyMessage(raw: string): string;
  /** The current page's origin and path (query and hash dropped). */
  pageUrl(): { origin: string; pathname: string };
}

export function miniWindowOptions(page: { origin: string; pathname: string }): MiniWindowOptions {
  return {
    label: MINI_LABEL,
    // The native side loads only its own pages and takes them as paths on
    // its own origin; the path plus hash names the same page as
    // origin + path + "#mini-timer".
    url: `${page.pathname || '/'}#mini-timer`,
    title: 'Kelvo Time',
    width: 320,
    height: 96,
    decorations: false,
    alwaysOnTop: true,
    resizable: false,
    skipTaskbar: true,
    focus: true,
  };
}

export class WindowSwitcher {
  constructor(private readonly deps: WindowSwitcherDeps) {}

  private async exists(label: string): Promise<boolean> {
    return (await this.deps.windows.list()).includes(label);
  }

  /** Runs `op` on the window when it exists; a missing window is left alone. */
  private async onWindow(label: string, op: (label: string) => Promise<unknown>): Promise<void> {
    if (await this.exists(label)) await op(label);
  }

  async showMain(): Promise<void> {
    const w = this.deps.windows;
    await this.onWindow(MAIN_LABEL, async (l) => {
      await w.show(l);
      await w.setFocus(l);
    });
  }

  hideMain(): Promise<void> {
    return this.onWindow(MAIN_LABEL, (l) => this.deps.windows.hide(l));
  }

  hideMiniTimer(): Promise<void> {
    return this.onWindow(MINI_LABEL, (l) => this.deps.windows.hide(l));
  }

  setMiniTimerOnTop(flag: boolean): Promise<void> {
    return this.onWindow(MINI_LABEL, (l) => this.deps.windows.setAlwaysOnTop(l, flag));
  }

  dragMiniTimer(): Promise<void> {
    return this.onWindow(MINI_LABEL, (l) => this.deps.windows.startDragging(l));
  }

  async expandToMain(): Promise<void> {
    await this.showMain();
    await this.hideMiniTimer();
  }

  async toggleMiniTimer(): Promise<void> {
    const w = this.deps.windows;
    if ((await this.exists(MINI_LABEL)) && (await w.isVisible(MINI_LABEL))) {
      await w.hide(MINI_LABEL);
      await this.showMain();
      return;
    }
    await this.showMiniTimer();
  }

  /** Shows the mini timer in front, creating it the first time, and hides the main window. */
  async showMiniTimer(): Promise<void> {
    const w = this.deps.windows;
    if (await this.exists(MINI_LABEL)) {
      await w.show(MINI_LABEL);
      await w.setFocus(MINI_LABEL);
      await this.hideMain();
      return;
    }
    try {
      await this.createMiniTimer();
    } catch (error) {
      this.deps.publishError(this.deps.friendlyMessage(thrownMessage(error, CREATE_FAILED)));
      throw error;
    }
    await this.hideMain();
  }

  /** Creates the window and waits for its outcome event, at most 8 s. */
  private async createMiniTimer(): Promise<void> {
    const w = this.deps.windows;
    const offs: Array<() => void> = [];
    let timer: ReturnType<typeof setTimeout> | undefined;
    let resolve!: () => void;
    let reject!: (error: Error) => void;
    const outcome = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    // Awaited below; this only keeps an early outcome from counting as unhandled.
    outcome.catch(() => {});
    try {
      // Listening starts before the request: the outcome event may arrive
      // before the request's own answer does.
      offs.push(await w.listen('window://created', (label) => label === MINI_LABEL && resolve()));
      offs.push(
        await w.listen('window://error', (payload) =>
          reject(new Error(typeof payload === 'string' && payload ? payload : CREATE_FAILED)),
        ),
      );
      timer = setTimeout(() => reject(new Error(CREATE_TIMED_OUT)), CREATE_TIMEOUT_MS);
      await w.create(miniWindowOptions(this.deps.pageUrl()));
      await outcome;
    } finally {
      clearTimeout(timer);
      offs.forEach((off) => off());
    }
  }
}
