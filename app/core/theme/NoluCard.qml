import QtQuick
import Nolu.App

// Card: surface container high, no elevation, radius 20.
Rectangle {
    radius: 20
    color: NoluTheme.tCard
}
