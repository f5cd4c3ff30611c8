// The configuration of this bundle, evaluated once when the code loads. A
// missing required setting throws here, so no screen appears at all.
import { loadAgentConfig, type AgentConfig } from './config';

export const config: AgentConfig = loadAgentConfig(import.meta.env);
