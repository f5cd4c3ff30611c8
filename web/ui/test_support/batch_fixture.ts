// Test support for the screens' tests; nothing in this folder ships. Here: a
// loopback stand-in for the ERP's batch endpoint that answers as a browser
// needs it (CORS preflight included), so the uploads run over real HTTP from
// a page environment. Records every batch received.
import { createServer, type IncomingHttpHeaders } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { ActivityInterval } from '../tracking/activity_batch';

export interface ReceivedBatch {
  path: string;
  headers: IncomingHttpHeaders;
  body: { intervals: ActivityInterval[] };
}

export interface BatchAnswer {
  status: number;
  /** Raw body text; JSON of {accepted} when absent. */
  text?: string;
}

export async function startBatchFixture() {
  const batches: ReceivedBatch[] = [];
  let answer: (batch: ReceivedBatch) => BatchAnswer = () => ({ status: 200 });
  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'POST',
        'Access-Control-Allow-Headers': 'authorization, content-type, x-workspace-slug, x-device-id, idempotency-key',
      });
      return res.end();
    }
    let text = '';
    req.on('data', (chunk) => (text += chunk));
    req.on('end', () => {
      const batch = { path: req.url ?? '', headers: req.headers, body: JSON.parse(text) as ReceivedBatch['body'] };
      batches.push(batch);
      const a = answer(batch);
      res.writeHead(a.status, { 'Content-Type': 'application/json' });
      res.end(a.text ?? JSON.stringify({ accepted: batch.body.intervals.length, duplicates: 0 }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    apiBaseUrl: `http://127.0.0.1:${port}/api/v1`,
    batches,
    answer: (next: (batch: ReceivedBatch) => BatchAnswer) => (answer = next),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export type BatchFixture = Awaited<ReturnType<typeof startBatchFixture>>;
