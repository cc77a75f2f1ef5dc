import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Six questions with their answers, and the support address to copy.
SettingsPage {
    id: screen
    objectName: "helpScreen"
    readonly property string name: "HelpSupportScreen"
    title: "Help & Support"

    HelpController {
        id: help
    }

    NoluCard {
        Layout.fillWidth: true
        implicitHeight: head.implicitHeight + 2 * NoluTheme.spaceLg
        RowLayout {
            id: head
            anchors.fill: parent
            anchors.margins: NoluTheme.spaceLg
            spacing: NoluTheme.spaceMd
            NoluIcon {
                name: "help_outline"
                size: NoluTheme.iconLg
                color: NoluTheme.tPrimary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "How can we help?"
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textTitle
                    font.weight: Font.Bold
                }
                Label {
                    Layout.fillWidth: true
                    text: "Browse FAQs or get in touch with our team."
                    wrapMode: Text.Wrap
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
            }
        }
    }

    SectionHeader {
        title: "Frequently Asked Questions"
    }

    Repeater {
        model: help.faqs
        delegate: NoluCard {
            id: faq
            required property var modelData
            required property int index
            property bool expanded: false
            objectName: "faq" + index
            Layout.fillWidth: true
            Layout.bottomMargin: NoluTheme.spaceSm
            implicitHeight: faqColumn.implicitHeight + 2 * NoluTheme.spaceMd
            radius: NoluTheme.radiusMd
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: faq.expanded = !faq.expanded
            }
            ColumnLayout {
                id: faqColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: NoluTheme.spaceMd
                anchors.leftMargin: NoluTheme.spaceLg
                spacing: NoluTheme.spaceSm
                RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: faq.modelData.q
                        wrapMode: Text.Wrap
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBodyLarge - 1
                        font.weight: Font.DemiBold
                    }
                    NoluIcon {
                        name: faq.expanded ? "expand_less" : "expand_more"
                        color: NoluTheme.tTextSec
                    }
                }
                Label {
                    objectName: "answer"
                    visible: faq.expanded
                    Layout.fillWidth: true
                    text: faq.modelData.a
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
            }
        }
    }

    NoluCard {
        Layout.fillWidth: true
        Layout.topMargin: NoluTheme.spaceLg
        implicitHeight: contact.implicitHeight + 2 * NoluTheme.spaceLg
        ColumnLayout {
            id: contact
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: NoluTheme.spaceLg
            spacing: NoluTheme.spaceSm
            Label {
                text: "Still need help?"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
                font.weight: Font.Bold
            }
            Label {
                text: "Our support team is available 24/7."
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
            }
            NoluFilledButton {
                objectName: "contactSupport"
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceSm
                text: "Contact Support (Copy Email)"
                iconName: "mail_outline"
                onClicked: help.copySupportEmail()
            }
        }
    }
}
