// Which refresh failures sign the user out. Only a service that rejected the
// refresh token does; a network failure keeps the (stale) session.

const NETWORK_WORDS = ['fetch failed', 'failed to fetch', 'network', 'timeout', 'econnrefused', 'enotfound', 'socket'];
const REJECTED_WORDS = ['invalid', 'expired', 'revoked', 'not found', 'invalid_grant'];

export function isNetworkFailureText(text: string): boolean {
  const lower = text.toLowerCase();
  return NETWORK_WORDS.some((word) => lower.includes(word));
}

export function isRejectedRefreshText(text: string): boolean {
  const lower = text.toLowerCase();
  return lower !== '' && !isNetworkFailureText(lower) && REJECTED_WORDS.some((word) => lower.includes(word));
}
