// The in-page editor script, installed into the reader's web view by the reader window. It is a
// stand-in that does nothing until the live editor brings its own: the bundle must hold every
// file it promises, and an empty script changes nothing on the page.
"use strict";
