import QtQuick 2.15

Settings2000 {}
