// Which workspace the agent works in, the privacy modes and the rule that a
// stricter mode needs fresh consent, and the registration decision made
// after each profile load.
import { ApiClientError } from './api_client';
import type { LocalIdentity } from './identity';
import type { ActivityMode, MeProfile, WorkspaceSummary } from './types';

export const ACTIVITY_MODES: readonly ActivityMode[] = ['off', 'idle_only', 'active_idle_summary', 'app_names'];

const CONSENT_SUMMARIES: Record<ActivityMode, string> = {
  off: 'Desktop punch and timer events only — no activity sampling.',
  idle_only: "We pause your timer when idle. We don't track apps.",
  active_idle_summary: 'Active vs idle summaries may be collected during logged time per your workspace policy.',
  app_names: 'This workspace collects application names during logged time. Only continue if you consent.',
};

export const NO_WORKSPACE_MESSAGE =
  'No workspace access for this account. Your login works, but no workspace is linked in Norrel.';

/** 0 to 3 from least to most collection; null for an unknown name. */
export function modeRank(mode: string | null | undefined): number | null {
  const rank = ACTIVITY_MODES.indexOf(mode as ActivityMode);
  return rank < 0 ? null : rank;
}

/** True when the workspace's mode asks for more than the user consented to. */
export function needsNewConsent(policyMode: string, consentedMode: string | null | undefined): boolean {
  // A consent to a mode this agent does not know (or the text of a missing
  // one) is no consent: activity sampling waits until the user gives one.
  const consented = modeRank(consentedMode);
  if (consented === null) return policyMode !== 'off';
  const policy = modeRank(policyMode);
  if (policy === null) return false;
  return policy > consented;
}

export function consentSummary(mode: string): string {
  return CONSENT_SUMMARIES[mode as ActivityMode] ?? CONSENT_SUMMARIES.off;
}

/** A mode as shown to the user: underscores become spaces. */
export function modeLabel(mode: string): string {
  return mode.replace(/_/g, ' ');
}

/** Picks the stored workspace when the account has it, else the API's first; stores and returns the slug. */
export async function resolveWorkspace(
  api: { listWorkspaces(): Promise<WorkspaceSummary[]> },
  identity: Pick<LocalIdentity, 'currentWorkspaceSlug' | 'storeWorkspaceSlug'>,
): Promise<string> {
  const workspaces = await api.listWorkspaces();
  if (workspaces.length === 0) throw new ApiClientError(NO_WORKSPACE_MESSAGE, 403);
  const wanted = identity.currentWorkspaceSlug();
  const chosen = workspaces.find((w) => w.slug === wanted) ?? workspaces[0];
  identity.storeWorkspaceSlug(chosen.slug);
  return chosen.slug;
}

export type RegistrationStep = 'consent' | 'policy_update' | 'dashboard';

/**
 * After a profile load: adopts the server's registration, then says which
 * screen comes next.
 */
export function decideRegistration(profile: MeProfile, identity: LocalIdentity): RegistrationStep {
  identity.storeWorkspaceSlug(profile.workspace.slug);
  const serverRegistration = profile.device_registration;
  if (serverRegistration) identity.adoptServerRegistration(serverRegistration);
  const registered = Boolean(serverRegistration) || identity.isDeviceRegistered();
  const consented = identity.consentedMode() || serverRegistration?.consent_mode || null;
  if (!registered) return 'consent';
  if (needsNewConsent(profile.desktop_agent.activityTracking.mode, consented)) return 'policy_update';
  return 'dashboard';
}

/** Whether activity sampling waits for consent while the dashboard runs. */
export function consentPending(policyMode: string, identity: Pick<LocalIdentity, 'consentedMode'>): boolean {
  return needsNewConsent(policyMode, identity.consentedMode());
}
