// The clock-face logo with the wordmark, in a normal and a small size.

interface Props {
  size?: 'normal' | 'small';
  wordmark?: boolean;
}

export function ClockLogo({ size }: { size: number }) {
  return (
    <svg class="brand-logo" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <rect x="1" y="1" width="30" height="30" rx="9" fill="var(--accent)" />
      <circle cx="16" cy="16" r="9.5" fill="none" stroke="#fff" stroke-width="2" />
      <path d="M16 10.5V16l3.8 2.4" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" />
      <circle cx="16" cy="16" r="1.3" fill="#fff" />
    </svg>
  );
}

export function BrandMark({ size = 'normal', wordmark = true }: Props) {
  const small = size === 'small';
  return (
    <div class={`brand-mark ${small ? 'brand-mark--small' : ''}`}>
      <ClockLogo size={small ? 24 : 40} />
      {wordmark && (
        <div class="brand-words">
          <span class="brand-name">Kelvo Time</span>
          <span class="brand-sub">Norrel desktop agent</span>
        </div>
      )}
    </div>
  );
}
