// Full-window frame: an optional brand on top, the content, an optional footer.
import type { ComponentChildren } from 'preact';
import { BrandMark } from './BrandMark';

interface Props {
  brand?: 'large' | 'small' | 'none';
  footer?: ComponentChildren;
  class?: string;
  children: ComponentChildren;
}

export function ScreenFrame({ brand = 'large', footer, class: extra, children }: Props) {
  return (
    <div class={`screen-frame ${extra ?? ''}`}>
      {brand !== 'none' && (
        <header class={`screen-brand screen-brand--${brand}`}>
          <BrandMark size={brand === 'small' ? 'small' : 'normal'} />
        </header>
      )}
      <main class="screen-body">{children}</main>
      {footer && <footer class="screen-footer">{footer}</footer>}
    </div>
  );
}
