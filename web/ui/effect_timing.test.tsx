import { render } from 'preact';
import { useEffect } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import './effect_timing';

afterEach(() => vi.restoreAllMocks());

function Watched({ n, ran }: { n: number; ran: (n: number) => void }) {
  useEffect(() => ran(n), [n]);
  return <p>{n}</p>;
}

describe('when effects run', () => {
  it('after each render that changed their inputs, without asking for an animation frame', async () => {
    const frame = vi.spyOn(window, 'requestAnimationFrame');
    const ran = vi.fn();
    const root = document.createElement('div');
    render(<Watched n={1} ran={ran} />, root);
    await vi.waitFor(() => expect(ran).toHaveBeenCalledWith(1));
    render(<Watched n={2} ran={ran} />, root);
    await vi.waitFor(() => expect(ran).toHaveBeenCalledWith(2));
    render(<Watched n={2} ran={ran} />, root);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(ran).toHaveBeenCalledTimes(2);
    expect(frame).not.toHaveBeenCalled();
    render(null, root);
  });
});
