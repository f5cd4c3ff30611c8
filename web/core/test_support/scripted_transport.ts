// A transport whose answers a test scripts by path, with no network: runs the
// API client's reading of answers under the screens' tests.
import type { Delivery, On401, Transport } from '../transport';

export interface ScriptedAnswer {
  status: number;
  /** A value sent as JSON; absent: no body. */
  body?: unknown;
}

export function scriptedTransport(answer: (path: string) => ScriptedAnswer): Pick<Transport, 'send'> {
  return {
    send: async <P extends On401>(path: string): Promise<Delivery<P>> => {
      const { status, body } = answer(path);
      return { kind: 'answered', response: new Response(body === undefined ? null : JSON.stringify(body), { status }) };
    },
  };
}
