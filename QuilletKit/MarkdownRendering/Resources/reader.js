// The reader page script, installed into the reader's web view by the reader window. It is a
// stand-in that does nothing until the reader window brings its own: the bundle must hold every
// file it promises, and an empty script changes nothing on the page.
"use strict";
