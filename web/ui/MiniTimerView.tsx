// The mini timer window's view; the compact timer bar is built separately.
export function MiniTimerView() {
  return <div class="mini-timer" />;
}
