// When the interface library runs effects: on a plain timer right after the
// render, not after the next animation frame. Asking the web engine for one
// frame keeps its display link (a wake-up of the agent and a rendering update
// of the page per frame) running for about 0.4 s; every status poll's answer
// re-runs effects, so the window shown would pay that twice a minute.
// Imported first by the page's entry.
import { options } from 'preact';

options.requestAnimationFrame = (callback) => void setTimeout(callback);
