.pragma library

// The main window, for toggleWindowFullscreen(); set once at start.
var mainWindow = null;

function setMainWindow(window) {
    mainWindow = window;
}

// obj[prop] when obj is set, else the fallback (or an empty text).
function get(obj, prop, v) {
    if (obj)
        return obj[prop];
    return v !== undefined ? v : "";
}

function pad(n) {
    return n < 10 ? "0" + n : "" + n;
}

// Local time as year-month-day_hour-minute-second.
function getDateTime() {
    var d = new Date();
    return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + "_"
            + pad(d.getHours()) + "-" + pad(d.getMinutes()) + "-" + pad(d.getSeconds());
}

// Switches the main window (or `window`) between full screen and windowed.
function toggleWindowFullscreen(window) {
    var w = window || mainWindow;
    if (!w)
        return;
    w.visibility = w.visibility === 5 /* Window.FullScreen */ ? 2 /* Window.Windowed */ : 5;
}
