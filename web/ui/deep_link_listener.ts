// Subscribes to URLs the system hands the agent through its URL scheme
// ("deep-link://new-url"); each delivery is a list of URL texts.
//
// A URL that arrives before the page has subscribed (the agent was started
// by opening it, or it came while the page was still loading) is not sent as
// an event; the shell keeps the last delivery for `get_current`. So after
// subscribing, the held URLs are handed over too. Each URL reaches the
// handler once per page: the held list repeats the last event's URLs, and a
// sign-in code can be exchanged only once.
import { deepLink } from '../native/framework';

export async function listenForDeepLinks(handler: (urls: string[]) => void): Promise<() => void> {
  const seen = new Set<string>();
  const pass = (urls: unknown) => {
    const fresh = (Array.isArray(urls) ? urls : []).filter((url): url is string => typeof url === 'string' && !seen.has(url));
    fresh.forEach((url) => seen.add(url));
    if (fresh.length > 0) handler(fresh);
  };
  const stop = await deepLink.onOpenUrl(pass);
  try {
    pass(await deepLink.getCurrent());
  } catch {
    // Nothing held, or no such operation: live deliveries still arrive.
  }
  return stop;
}
