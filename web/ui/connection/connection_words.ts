// What the connection check found, in our own words, and the block of text
// the "Copy details" button hands to IT. The native detail goes only into
// that block: a library's message never becomes the on-screen explanation.
import type { ConnectionCheck } from '../../native/commands';

export const CERTIFICATE_UNTRUSTED = "Norrel's certificate isn't trusted on this computer. Ask your IT team.";
export const CHECK_FAILED = "Couldn't run the check.";

export interface CheckWords {
  line: string;
  /** Shown on its own line under `line`. */
  extra?: string;
  reachable: boolean;
}

export function checkWords(check: ConnectionCheck): CheckWords {
  const words = (line: string, extra?: string): CheckWords => ({ line, extra, reachable: false });
  switch (check.step) {
    case 'ok':
      return { line: 'Norrel is reachable now.', reachable: true };
    case 'name':
      return words("The server's name wasn't found on this network.");
    case 'proxy_unreachable':
      return words("Your network's proxy can't be reached.");
    case 'proxy_refused':
      return words("Your network's proxy refused the connection to Norrel.");
    case 'proxy_auth':
      return words("Your network's proxy needs you to sign in.");
    case 'refused':
      return words('Norrel refused the connection.');
    case 'timeout':
      return words("Norrel didn't answer in time.");
    case 'certificate':
      return words(CERTIFICATE_UNTRUSTED, check.issuer ? `Issued by ${check.issuer}` : undefined);
    case 'http':
      return words(check.status ? `Norrel answered with an error (HTTP ${check.status}).` : 'Norrel answered with an error.');
    case 'other':
      return words("The check couldn't tell what's wrong. Copy the details for your IT team.");
  }
}

/** A finished check, or the reason it could not run, with the moment it ended. */
export type CheckOutcome = { at: Date; check: ConnectionCheck } | { at: Date; failure: string };

export interface DetailsContext {
  appVersion: string;
  apiBaseUrl: string;
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

/** The plain text for IT: when, which agent, where to, through what, and what failed. */
export function detailsText(outcome: CheckOutcome, context: DetailsContext): string {
  const lines = [
    'Kelvo Time connection check',
    `Time: ${outcome.at.toISOString()}`,
    `App version: ${context.appVersion}`,
  ];
  if ('failure' in outcome) {
    lines.push(`API host: ${hostOf(context.apiBaseUrl)}`, 'Step: the check could not run', outcome.failure);
    return lines.join('\n');
  }
  const { check } = outcome;
  lines.push(`API host: ${check.host || hostOf(context.apiBaseUrl)}`, `Proxy: ${check.proxy || 'none (direct)'}`, `Step: ${check.step}`);
  if (check.step === 'certificate') lines.push(`Issuer: ${check.issuer || 'unknown'}`);
  if (check.step === 'http' && check.status) lines.push(`HTTP status: ${check.status}`);
  if (check.detail) lines.push(check.detail);
  return lines.join('\n');
}
