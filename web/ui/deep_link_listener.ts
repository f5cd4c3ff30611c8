// Subscribes to URLs the system hands the agent through its URL scheme
// ("deep-link://new-url"); each delivery is a list of URL texts.
import { deepLink } from '../native/framework';

export function listenForDeepLinks(handler: (urls: string[]) => void): Promise<() => void> {
  return deepLink.onOpenUrl((urls) => handler(Array.isArray(urls) ? urls : []));
}
