// The ERP's REST API as typed calls: each goes through the transport with one
// refresh-and-retry on 401, and its answer becomes a value or a readable
// error. The endpoint catalogue is at the bottom of the class.
import { MALFORMED_ANSWER, isAttendanceAnswer, isProfileAnswer, isSummaryAnswer, isTimerAnswer } from './api_answers';
import { APP_VERSION } from './config';
import { thrownMessage } from './error_message';
import { responseErrorText } from './response_text';
import type { SentLog } from './sent_log';
import type { Transport } from './transport';
import type {
  ActiveTimer,
  ActivityMode,
  AttendanceToday,
  MeProfile,
  ProjectSummary,
  TaskSummary,
  TodaySummary,
  WorkspaceSummary,
} from './types';

export class ApiClientError extends Error {
  override readonly name = 'ApiClientError';
  /** The answer's HTTP status; 0 when no answer arrived. */
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.status = status;
  }
}

export interface RequestOptions {
  method?: string;
  /** Already JSON text. */
  body?: string;
  headers?: Record<string, string>;
  /** Told each answer's status, 0 when a request got none; not told when nothing was sent. */
  onStatus?: (status: number) => void;
  /** Whether a success's answer is the record the caller reads; one that is not fails as MALFORMED_ANSWER. */
  accept?: (answer: unknown) => boolean;
}

export interface ApiClientDeps {
  transport: Pick<Transport, 'send'>;
  /** Where device registrations are recorded for the user to see. */
  sentLog?: Pick<SentLog, 'begin'>;
}

/** The active-timer answer: its `timer` member, absent meaning none, is the record checked. */
const isTimerWrapper = (answer: unknown): boolean =>
  answer !== null && answer !== undefined && isTimerAnswer((answer as { timer?: unknown }).timer ?? null);

export class ApiClient {
  private answered = 0;
  private inFlight = 0;
  private settledWaiters: Array<() => void> = [];

  constructor(private readonly deps: ApiClientDeps) {}

  async request<T>(path: string, options: RequestOptions = {}): Promise<T> {
    this.inFlight += 1;
    try {
      return await this.send<T>(path, options);
    } finally {
      this.inFlight -= 1;
      if (this.inFlight === 0) for (const settled of this.settledWaiters.splice(0)) settled();
    }
  }

  /**
   * Whether the requests in flight now, or started before the next task, end
   * with at least one success; waits for them up to `limitMs`. False when
   * there are none.
   */
  async succeedsNow(limitMs: number): Promise<boolean> {
    const before = this.answered;
    // Loops woken with the caller start their requests in this task.
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (this.inFlight > 0) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        new Promise<void>((resolve) => this.settledWaiters.push(resolve)),
        new Promise<void>((resolve) => (timer = setTimeout(resolve, limitMs))),
      ]);
      clearTimeout(timer);
    }
    return this.answered > before;
  }

  private async send<T>(path: string, options: RequestOptions): Promise<T> {
    const delivery = await this.deps.transport.send(path, {
      method: options.method ?? 'GET',
      body: options.body,
      headers: options.headers,
      on401: 'refresh-and-retry',
      onStatus: options.onStatus,
    });
    switch (delivery.kind) {
      case 'signed-out':
        throw new ApiClientError('Not signed in', 401);
      case 'unanswered':
        throw new ApiClientError(thrownMessage(delivery.failure, 'Network request failed'), 0);
      case 'refresh-failed':
        if (delivery.sessionKept) {
          throw new ApiClientError('Could not refresh session — check your connection and try again', 503);
        }
        throw new ApiClientError('Session expired — sign in again', 401);
    }
    const response = delivery.response;
    if (response.status < 200 || response.status > 299) {
      const body = await response.text();
      throw new ApiClientError(responseErrorText(body, response.status), response.status);
    }
    if (response.status === 204) {
      this.answered += 1;
      return this.checked<T>(undefined, response.status, options);
    }
    // A success whose body is not JSON (a proxy's page, a cut-off answer) is a
    // failed request in the catalogue's words, not the engine's parser message.
    const text = await response.text();
    let value: T;
    try {
      value = JSON.parse(text) as T;
    } catch {
      throw new ApiClientError(`Request failed (${response.status})`, response.status);
    }
    this.answered += 1;
    return this.checked(value, response.status, options);
  }

  /** An answer that arrived counts as one for `succeedsNow` even when it is not the record asked for. */
  private checked<T>(value: unknown, status: number, options: RequestOptions): T {
    if (options.accept && !options.accept(value)) throw new ApiClientError(MALFORMED_ANSWER, status);
    return value as T;
  }

  getMe(): Promise<MeProfile> {
    return this.request<MeProfile>('/me', { accept: isProfileAnswer });
  }

  async listWorkspaces(): Promise<WorkspaceSummary[]> {
    return (await this.request<{ workspaces: WorkspaceSummary[] }>('/workspaces')).workspaces;
  }

  async getActiveTimer(): Promise<ActiveTimer | null> {
    return (await this.request<{ timer: ActiveTimer | null }>('/timers/active', { accept: isTimerWrapper })).timer ?? null;
  }

  getAttendanceToday(): Promise<AttendanceToday> {
    return this.request<AttendanceToday>('/attendance/today', { accept: isAttendanceAnswer });
  }

  async listMyProjects(): Promise<ProjectSummary[]> {
    return (await this.request<{ data: ProjectSummary[] }>('/projects/mine')).data;
  }

  async listMyTasks(): Promise<TaskSummary[]> {
    return (await this.request<{ data: TaskSummary[] }>('/tasks/mine?limit=100')).data;
  }

  getTodaySummary(): Promise<TodaySummary> {
    return this.request<TodaySummary>('/timers/today-summary', { accept: isSummaryAnswer });
  }

  async startTimer(taskId: string, note?: string | null, billable?: boolean): Promise<void> {
    const body: Record<string, unknown> = { task_id: taskId, billable: billable ?? true };
    const trimmed = note?.trim();
    if (trimmed) body.note = trimmed;
    await this.request('/timers/start', { method: 'POST', body: JSON.stringify(body) });
  }

  async registerDevice(deviceLabel: string, platform: string, consentMode: ActivityMode | string): Promise<void> {
    const body = {
      device_label: deviceLabel,
      platform,
      app_version: APP_VERSION,
      consent_at: new Date().toISOString(),
      consent_mode: consentMode,
    };
    const text = JSON.stringify(body);
    const sent = this.deps.sentLog?.begin('registration', text);
    // After a refused token the request goes out again: the last answer is what became of it.
    let status: number | null = null;
    try {
      await this.request('/devices/register', { method: 'POST', body: text, onStatus: (s) => (status = s) });
    } finally {
      if (status !== null) await sent?.finish(status);
    }
  }
}
