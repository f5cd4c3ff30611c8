// Checks of the API's answers against the records the screens read, made by
// the client's typed calls. An answer that is not such a record (a 200 with
// the wrong shape or types) counts as a failed request: shown, an array as
// the timer would be a running timer without a task and with a NaN clock.

/** What such a request fails with: the dashboard's words for a status it could not load. */
export const MALFORMED_ANSWER = 'Failed to load status';

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/** Whether an active-timer answer is one the screens can show: none, or a record with an id and a count. */
export const isTimerAnswer = (v: unknown): boolean =>
  v === null || (isObject(v) && ['string', 'number'].includes(typeof v.id) && Number.isFinite(v.elapsed_seconds));

/** Whether a profile answer carries what the dashboard reads: a 204 or a profile without a policy does not. */
export const isProfileAnswer = (v: unknown): boolean => {
  if (!isObject(v) || !isObject(v.employee) || !isObject(v.workspace) || !isObject(v.desktop_agent)) return false;
  const policy = v.desktop_agent;
  return (
    typeof v.workspace.slug === 'string' &&
    isObject(policy.activityTracking) &&
    typeof policy.activityTracking.mode === 'string' &&
    isObject(policy.idleDetection) &&
    (v.device_registration === undefined || v.device_registration === null || isObject(v.device_registration))
  );
};

/** Whether an attendance answer says whether the user is punched in. */
export const isAttendanceAnswer = (v: unknown): boolean => isObject(v) && typeof v.is_punched_in === 'boolean';

/** Whether a day summary answer carries a count of minutes. */
export const isSummaryAnswer = (v: unknown): boolean => isObject(v) && Number.isFinite(v.total_minutes);
