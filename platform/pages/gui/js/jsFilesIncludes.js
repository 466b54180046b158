// Named by the generated page headers; the menu and the page functions are in /gui.js.
