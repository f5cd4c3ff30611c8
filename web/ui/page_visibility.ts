// Whether the page is hidden (the window closed to the tray); false where
// there is no document, as in the loops' own tests.
export const pageHidden = () => typeof document !== 'undefined' && document.hidden === true;
