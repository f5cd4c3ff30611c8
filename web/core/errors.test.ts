import { describe, expect, it } from 'vitest';
import { UNREACHABLE, UNREACHABLE_LOCAL, describeError, errorCatalogue, friendlyMessage, showsDeveloperHints } from './errors';
import { responseErrorText } from './response_text';

describe('responseErrorText', () => {
  it.each<[string, string, number | undefined, string]>([
    ['error member, trimmed', '{"error":"  Employee not found  "}', 404, 'Employee not found'],
    ['blank error falls to message', '{"error":"  ","message":" No timer running "}', 409, 'No timer running'],
    ['non-text error falls to message', '{"error":{"code":1},"message":"Bad"}', 400, 'Bad'],
    ['neither member', '{"detail":"x"}', 400, '{"detail":"x"}'],
    ['JSON array', '  ["a","b"] ', 400, '["a","b"]'],
    ['broken JSON', '{"error":', 500, '{"error":'],
    // A markup error page is no message for a person: only its status is kept.
    ['HTML page', '\n<!doctype html><html><title>502 Bad Gateway</title></html>\n', 502, 'Server error (502)'],
    ['HTML page, 404', '<html><h1>Not Found</h1></html>', 404, 'Request failed (404)'],
    ['HTML page, no status', '<html>Bad gateway</html>', undefined, 'Something went wrong'],
    ['plain text', '  Not found  ', 404, 'Not found'],
    ['empty with status', '', 502, 'Request failed (502)'],
    ['white space with status', '  \n', 404, 'Request failed (404)'],
    ['empty, no status', '', undefined, 'Something went wrong'],
    ['empty, status 0', '', 0, 'Something went wrong'],
  ])('%s', (_name, text, status, expected) => {
    expect(responseErrorText(text, status)).toBe(expected);
  });
});

const SIGN_IN = 'Double-check your credentials and try again. Passwords are case-sensitive.';
const SESSION = 'Sign in again to continue using Kelvo Time on this device.';
const SERVER = 'Norrel had a problem processing that request. Try again shortly.';
const NOT_ALLOWED = "You don't have permission for this action. Contact your workspace admin.";
const REQUEST = 'Something went wrong talking to Norrel. Try again in a moment.';

const LINK_SPENT = 'This sign-in link has expired or was already used. Send a new one.';

describe('describeError', () => {
  it.each<[string, number | undefined, string, string]>([
    // 1, 2: authentication
    ['Invalid login credentials', undefined, 'Incorrect email or password', SIGN_IN],
    ['{"error":"INVALID LOGIN CREDENTIALS"}', 400, 'Incorrect email or password', SIGN_IN],
    ['Invalid email or password', undefined, 'Incorrect email or password', SIGN_IN],
    ['Email not confirmed', undefined, 'Email not verified', 'Confirm your email from the invite link, then sign in here.'],
    // sign-in links that can no longer be used
    ['Email link is invalid or has expired', undefined, 'Sign-in link expired', LINK_SPENT],
    ['invalid flow state, no valid flow state found', 404, 'Sign-in link expired', LINK_SPENT],
    ['invalid flow state, flow state has expired', 400, 'Sign-in link expired', LINK_SPENT],
    ['PKCE code verifier not found in storage. This can happen if the auth flow was initiated in a different browser', undefined, 'Sign-in link expired', LINK_SPENT],
    // the session's own words for a link it did not take
    ['sign-in link expired', undefined, 'Sign-in link expired', LINK_SPENT],
    ['sign-in link refused', undefined, 'Sign-in link not accepted', "This sign-in link couldn't be used. Send a new one from the sign-in screen."],
    // 3: no connection
    ['TypeError: fetch failed', 0, "Can't reach Norrel", 'Check your internet connection and make sure the web app is running locally.'],
    ['connect ECONNREFUSED 127.0.0.1:9', 0, "Can't reach Norrel", 'Check your internet connection and make sure the web app is running locally.'],
    ['The operation was aborted', undefined, "Can't reach Norrel", 'Check your internet connection and make sure the web app is running locally.'],
    // 4, 5: session
    ['Not signed in', 401, 'Session expired', SESSION],
    ['Session expired — sign in again', 401, 'Session expired', SESSION],
    ['Invalid or expired token', 401, 'Session problem', 'Sign in again. If this keeps happening, contact your workspace admin.'],
    // 6 comes before 11
    [
      'No workspace access for this account. Your login works, but no workspace is linked in Norrel.',
      403,
      'No workspace access',
      "Your login works, but this account isn't linked to a workspace. Ask an admin to invite you.",
    ],
    ['Employee not found', 404, 'Account not set up', "This user isn't linked to an employee record. Ask HR or your workspace admin."],
    ['User is not linked to an employee', undefined, 'Account not set up', "This user isn't linked to an employee record. Ask HR or your workspace admin."],
    ['Already punched in', 409, 'Already punched in', "You're already punched in. Punch out before starting another shift."],
    ['Not punched in', 409, 'Not punched in', 'Punch in before punching out.'],
    ['Please punch in first', 409, 'Not punched in', 'Punch in before punching out.'],
    // 10 before 11
    ['plugin:window|show not allowed by ACL', undefined, 'Desktop feature blocked', 'Kelvo Time could not open this window. Quit and restart the app, then try again.'],
    ['core:webview permission denied', 0, 'Desktop feature blocked', 'Kelvo Time could not open this window. Quit and restart the app, then try again.'],
    // 11: wording or 403, never with status 0
    ['Forbidden', undefined, 'Not allowed', NOT_ALLOWED],
    ['Some unexplained refusal', 403, 'Not allowed', NOT_ALLOWED],
    ['Some unexplained refusal', 0, 'Something went wrong', 'Some unexplained refusal'],
    ['You lack permission', 0, 'Something went wrong', 'You lack permission'],
    // 12 to 17
    ['Desktop attendance is disabled for this workspace', 403, 'Not allowed', NOT_ALLOWED],
    ['Desktop attendance is disabled for this workspace', undefined, 'Attendance unavailable', 'Desktop attendance is turned off for your workspace.'],
    ['Time tracking from desktop disabled', undefined, 'Timer unavailable', 'Desktop time tracking is turned off for your workspace.'],
    ['No timer running', 409, 'No active timer', 'Start a timer in the popover first.'],
    ['The timer is not running', undefined, 'No active timer', 'Start a timer in the popover first.'],
    ['Sync conflict — punch was already recorded.', 409, 'Already synced', 'Sync conflict — punch was already recorded.'],
    ['Sync conflict — timer stop already applied.', 409, 'Already synced', 'Sync conflict — timer stop already applied.'],
    ['Offline — action queued for sync.', undefined, 'Saved offline', "You're offline. This action will sync when you're back online."],
    ['Registration failed', undefined, 'Device registration failed', "We couldn't register this device. Try again or contact your admin."],
    ['Device could not be registered', undefined, 'Device registration failed', "We couldn't register this device. Try again or contact your admin."],
    // 18: literal parentheses, caret only at the start
    ['', 502, 'Request failed', REQUEST],
    ['Request failed (404)', undefined, 'Request failed', REQUEST],
    ['HTTP 500 Internal', undefined, 'Request failed', REQUEST],
    ['Upstream said HTTP 500', undefined, 'Something went wrong', 'Upstream said HTTP 500'],
    ['Request failed 404', undefined, 'Something went wrong', 'Request failed 404'],
    // 19, 20
    ['Could not refresh session — check your connection and try again', 503, 'Server error', SERVER],
    [
      'Could not refresh session — check your connection and try again',
      undefined,
      'Something went wrong',
      'Could not refresh session — check your connection and try again',
    ],
    ['<html>oops</html>', 500, 'Server error', SERVER],
    // The callers that pass only the text: the status survives in it.
    ['Server error (503)', undefined, 'Server error', SERVER],
    ['<html>Not found</html>', 404, 'Request failed', REQUEST],
    ['Unprocessable thing', 422, 'Something went wrong', 'Unprocessable thing'],
    ['', undefined, 'Something went wrong', 'Something went wrong'],
  ])('%j with status %s → %s', (raw, status, title, message) => {
    expect(describeError(raw, status)).toEqual({ title, message });
    expect(friendlyMessage(raw, status)).toBe(message);
  });
});

describe('developer hints', () => {
  // Vite sets PROD in a built bundle; the API base is the build's setting.
  it.each<[string, { PROD?: boolean; KELVO_API_BASE_URL?: string }, boolean]>([
    ['unbundled (unit tests, dev server)', { PROD: false }, true],
    ['built against the reference backend', { PROD: true, KELVO_API_BASE_URL: 'http://127.0.0.1:47600/api/v1' }, true],
    ['built against localhost', { PROD: true, KELVO_API_BASE_URL: 'http://localhost:8080/api/v1' }, true],
    ['built against IPv6 loopback', { PROD: true, KELVO_API_BASE_URL: 'http://[::1]:8080/api/v1' }, true],
    ['release for a real ERP', { PROD: true, KELVO_API_BASE_URL: 'https://erp.example.com/api/v1' }, false],
    ['a host that only starts like loopback', { PROD: true, KELVO_API_BASE_URL: 'https://127.0.0.1.example.com/api/v1' }, false],
    ['no address at all', { PROD: true }, false],
  ])('%s → %s', (_name, env, hints) => {
    expect(showsDeveloperHints(env)).toBe(hints);
  });

  it('a release build says only to check the connection; development and test builds keep the hint', () => {
    for (const [raw, status] of [['TypeError: fetch failed', 0], ['Could not reach Norrel — is pnpm dev running?', undefined]] as const) {
      expect(errorCatalogue(false).describeError(raw, status)).toEqual({ title: "Can't reach Norrel", message: UNREACHABLE });
      expect(errorCatalogue(false).friendlyMessage(raw, status)).toBe('Check your internet connection.');
      expect(errorCatalogue(true).friendlyMessage(raw, status)).toBe(UNREACHABLE_LOCAL);
    }
    expect(friendlyMessage('TypeError: fetch failed', 0)).toBe(UNREACHABLE_LOCAL);
    expect(errorCatalogue(false).friendlyMessage('Forbidden')).toBe(errorCatalogue(true).friendlyMessage('Forbidden'));
  });
});
