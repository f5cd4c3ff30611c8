// Subscribes to URLs the system hands the agent through its URL scheme
// ("deep-link://new-url"); each delivery is a list of URL texts.
//
// A URL that arrives before the page has subscribed (the agent was started
// by opening it, or it came while the page was still loading) is not sent as
// an event; the shell keeps the last delivery for `get_current`. So after
// subscribing, the held URLs are handed over too, unless an event has already
// brought them. Live deliveries always pass: the user opening a link again
// (after it failed, say) is a new attempt.
import { deepLink } from '../native/framework';

export async function listenForDeepLinks(handler: (urls: string[]) => void): Promise<() => void> {
  const delivered = new Set<string>();
  const strings = (urls: unknown) =>
    (Array.isArray(urls) ? urls : []).filter((url): url is string => typeof url === 'string');
  const stop = await deepLink.onOpenUrl((urls: unknown) => {
    const live = strings(urls);
    live.forEach((url) => delivered.add(url));
    if (live.length > 0) handler(live);
  });
  try {
    const held = strings(await deepLink.getCurrent()).filter((url) => !delivered.has(url));
    if (held.length > 0) handler(held);
  } catch {
    // Nothing held, or no such operation: live deliveries still arrive.
  }
  return stop;
}
