// The error catalogue: every failure shown to the user becomes a title and a
// plain-language message, chosen by the first rule that holds.
import { responseErrorText } from './response_text';

/** The unreachable message with the developer's hint, and without it. */
export const UNREACHABLE_LOCAL = 'Check your internet connection and make sure the web app is running locally.';
export const UNREACHABLE = 'Check your internet connection.';
/** The title of every failure for want of an answer. */
export const UNREACHABLE_TITLE = "Can't reach Norrel";

/**
 * Whether this bundle may show hints meant for developers: unbundled (the
 * unit tests) or built against an API on this computer, as development and
 * test builds are (the reference backend on loopback). A bundle built for an
 * ERP elsewhere shows none: "running locally" would mean nothing to its users.
 */
export function showsDeveloperHints(env: { PROD?: unknown; KELVO_API_BASE_URL?: unknown }): boolean {
  if (env.PROD !== true) return true;
  try {
    const host = new URL(String(env.KELVO_API_BASE_URL ?? '')).hostname;
    return host === 'localhost' || host === '[::1]' || /^127(\.\d{1,3}){3}$/.test(host);
  } catch {
    return false;
  }
}

export interface FriendlyError {
  title: string;
  message: string;
}

interface Rule {
  test: (s: string, status: number | undefined) => boolean;
  title: string;
  /** Absent: the normalised text itself is the message. */
  message?: string;
}

const match = (pattern: string) => {
  const re = new RegExp(pattern, 'i');
  return (s: string) => re.test(s);
};

const blockedFeature = match('core:(webview|window)|create_webview_window|plugin:|acl');
const deniedWording = match('not allowed|denied|permission');
const forbiddenWording = match('forbidden|permission|not allowed');

const rules = (developerHints: boolean): Rule[] => [
  {
    // The outbox could not store an offline action: it will not sync by itself.
    test: match('offline action not saved'),
    title: 'Not saved',
    message: "Kelvo Time couldn't store this action on this computer, so it won't sync. Try again when you're back online.",
  },
  {
    test: match('invalid login credentials|invalid email or password'),
    title: 'Incorrect email or password',
    message: 'Double-check your credentials and try again. Passwords are case-sensitive.',
  },
  {
    // A sign-in link opened a second time, too late, or after its code was spent.
    test: match('sign-in link expired|otp_expired|email link is invalid or has expired|flow state|code verifier not found'),
    title: 'Sign-in link expired',
    message: 'This sign-in link has expired or was already used. Send a new one.',
  },
  {
    test: match('sign-in link refused'),
    title: 'Sign-in link not accepted',
    message: "This sign-in link couldn't be used. Send a new one from the sign-in screen.",
  },
  {
    test: match('email not confirmed'),
    title: 'Email not verified',
    message: 'Confirm your email from the invite link, then sign in here.',
  },
  {
    test: match('fetch failed|load failed|network|failed to fetch|ECONNREFUSED|Could not reach|aborted'),
    title: UNREACHABLE_TITLE,
    message: developerHints ? UNREACHABLE_LOCAL : UNREACHABLE,
  },
  {
    test: match('session expired|sign in again|not signed in'),
    title: 'Session expired',
    message: 'Sign in again to continue using Kelvo Time on this device.',
  },
  {
    test: match('invalid or expired token'),
    title: 'Session problem',
    message: 'Sign in again. If this keeps happening, contact your workspace admin.',
  },
  {
    test: match('no workspace access|no workspace is linked'),
    title: 'No workspace access',
    message: "Your login works, but this account isn't linked to a workspace. Ask an admin to invite you.",
  },
  {
    test: match('employee not found|not linked to an employee'),
    title: 'Account not set up',
    message: "This user isn't linked to an employee record. Ask HR or your workspace admin.",
  },
  {
    test: match('already punched in'),
    title: 'Already punched in',
    message: "You're already punched in. Punch out before starting another shift.",
  },
  {
    test: match('not punched in|punch in first'),
    title: 'Not punched in',
    message: 'Punch in before punching out.',
  },
  {
    test: (s) => blockedFeature(s) && deniedWording(s),
    title: 'Desktop feature blocked',
    message: 'Kelvo Time could not open this window. Quit and restart the app, then try again.',
  },
  {
    test: (s, status) => (forbiddenWording(s) || status === 403) && status !== 0,
    title: 'Not allowed',
    message: "You don't have permission for this action. Contact your workspace admin.",
  },
  {
    test: match('desktop attendance is disabled|attendance.*disabled'),
    title: 'Attendance unavailable',
    message: 'Desktop attendance is turned off for your workspace.',
  },
  {
    test: match('time tracking.*disabled|desktop time'),
    title: 'Timer unavailable',
    message: 'Desktop time tracking is turned off for your workspace.',
  },
  {
    test: match('no timer|timer.*not running'),
    title: 'No active timer',
    message: 'Start a timer in the popover first.',
  },
  { test: match('sync conflict|already (recorded|applied)'), title: 'Already synced' },
  {
    test: match('offline.*queued|queued for sync'),
    title: 'Saved offline',
    message: "You're offline. This action will sync when you're back online.",
  },
  {
    test: match('registration failed|device.*register'),
    title: 'Device registration failed',
    message: "We couldn't register this device. Try again or contact your admin.",
  },
  {
    // A server's markup error page, reduced to its status (see responseErrorText).
    test: match('^server error \\(\\d+\\)$'),
    title: 'Server error',
    message: 'Norrel had a problem processing that request. Try again shortly.',
  },
  {
    test: match('request failed \\(\\d+\\)|^HTTP \\d+'),
    title: 'Request failed',
    message: 'Something went wrong talking to Norrel. Try again in a moment.',
  },
  {
    test: (_s, status) => status !== undefined && status >= 500,
    title: 'Server error',
    message: 'Norrel had a problem processing that request. Try again shortly.',
  },
];

export interface ErrorCatalogue {
  /** The title and message for a raw error text and, when the caller has one, an HTTP status. */
  describeError(raw: string, status?: number): FriendlyError;
  /** The message line alone, for notices and progress screens. */
  friendlyMessage(raw: string, status?: number): string;
}

export function errorCatalogue(developerHints: boolean): ErrorCatalogue {
  const list = rules(developerHints);
  const describe = (raw: string, status?: number): FriendlyError => {
    const s = responseErrorText(raw, status);
    for (const rule of list) {
      if (rule.test(s, status)) return { title: rule.title, message: rule.message ?? s };
    }
    return { title: 'Something went wrong', message: s };
  };
  return { describeError: describe, friendlyMessage: (raw, status) => describe(raw, status).message };
}

/** This bundle's catalogue. */
export const { describeError, friendlyMessage } = errorCatalogue(showsDeveloperHints(import.meta.env));
