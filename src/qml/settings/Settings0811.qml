import QtQuick 2.15

Settings0800 {}
