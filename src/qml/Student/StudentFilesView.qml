import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quorvel

// The library section: search and title, the two tab buttons, the cards of the chosen list and
// the category column at the right edge. Students without a subscription see the
// subscribers-only panel in place of the lists. Every rule lives in the view model, which is
// built anew on every visit and reads everything again.
Item {
    id: root
    objectName: "studentFilesView"

    readonly property StudentFilesViewModel viewModel: StudentFilesViewModel {}

    // The support chat's green (sRGB 0.15, 0.78, 0.35).
    readonly property color whatsAppColor: Qt.rgba(0.15, 0.78, 0.35, 1)

    // The system text styles used here, at their standard sizes.
    function styleFont(size, bold) {
        return Qt.font({ pixelSize: size, weight: bold ? Font.Bold : Font.Normal })
    }
    readonly property font headlineFont: Qt.font({ pixelSize: 13, weight: Font.DemiBold })

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    component Divider: Rectangle {
        implicitHeight: 1
        implicitWidth: 1
        color: Theme.appBorder
    }

    // One card of either list; the table of the two kinds is in its properties.
    component ItemCard: Item {
        id: card
        required property var item
        property color tileColor: "red"
        property string tileSymbol: ""
        property string buttonText: ""
        property string buttonSymbol: ""
        property color buttonColor: Theme.appPrimary
        property string captionText: ""
        property string captionSymbol: ""
        signal activated()

        implicitHeight: cardContent.implicitHeight + 32

        CardBackground {
            anchors.fill: parent
        }

        ColumnLayout {
            id: cardContent
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        objectName: "cardTitle"
                        Layout.fillWidth: true
                        text: card.item.title
                        font: Theme.cairo("Cairo-SemiBold", 15)
                        color: "white"
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "cardCategory"
                        Layout.fillWidth: true
                        text: card.item.categoryId
                        font: Theme.cairo("Cairo-Regular", 12)
                        color: Theme.appSecondaryText
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                    }
                }
                Rectangle {
                    objectName: "cardTile"
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    radius: 10
                    antialiasing: true
                    color: Qt.rgba(card.tileColor.r, card.tileColor.g, card.tileColor.b, 0.15)
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: card.tileSymbol
                        size: 22
                        color: card.tileColor
                    }
                }
            }

            Divider {
                Layout.fillWidth: true
            }

            RowLayout {
                Layout.fillWidth: true
                AbstractButton {
                    id: openButton
                    objectName: "cardButton"
                    topPadding: 6
                    bottomPadding: 6
                    leftPadding: 12
                    rightPadding: 12
                    text: card.buttonText
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: card.buttonSymbol
                            size: 12
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: openButton.text
                            font: Theme.cairo("Cairo-Regular", 12)
                            color: "white"
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        antialiasing: true
                        color: openButton.down ? Qt.darker(card.buttonColor, 1.15) : card.buttonColor
                    }
                    onClicked: card.activated()
                }
                Item {
                    Layout.fillWidth: true
                }
                Row {
                    spacing: 4
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: card.captionSymbol
                        size: 12
                        color: Theme.appMutedText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.captionText
                        font: Theme.cairo("Cairo-Regular", 12)
                        color: Theme.appMutedText
                    }
                }
            }
        }
    }

    component EmptyState: Item {
        id: empty
        property string message: ""
        implicitHeight: Math.max(200, emptyColumn.implicitHeight + 32)
        CardBackground {
            anchors.fill: parent
        }
        Column {
            id: emptyColumn
            anchors.centerIn: parent
            spacing: 12
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "tray.fill"
                size: 40
                color: Theme.appMutedText
            }
            Text {
                objectName: "emptyMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: empty.message
                font: Theme.cairo("Cairo-Regular", 14)
                color: Theme.appSecondaryText
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Main column: header, tab bar, content.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            RowLayout {
                objectName: "headerSection"
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.leftMargin: 20
                Layout.rightMargin: 20

                Rectangle {
                    objectName: "searchBox"
                    Layout.preferredWidth: 280
                    Layout.alignment: Qt.AlignVCenter
                    implicitHeight: searchRow.implicitHeight + 16
                    radius: 10
                    antialiasing: true
                    color: Theme.appCardBackground
                    border.color: Theme.appBorder
                    border.width: 1
                    RowLayout {
                        id: searchRow
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 8
                        SymbolIcon {
                            name: "magnifyingglass"
                            size: 14
                            color: Theme.appMutedText
                        }
                        TextField {
                            id: searchField
                            objectName: "searchField"
                            Layout.fillWidth: true
                            padding: 0
                            background: null
                            color: "white"
                            font: Theme.cairo("Cairo-Regular", 14)
                            placeholderText: "ابحث باسم الملف أو الامتحان..."
                            placeholderTextColor: Theme.appMutedText
                            horizontalAlignment: TextInput.AlignRight
                            selectByMouse: true
                            selectionColor: Theme.appPrimary
                            text: root.viewModel.searchQuery
                            onTextEdited: root.viewModel.searchQuery = text
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                }

                Column {
                    spacing: 4
                    Text {
                        objectName: "libraryTitle"
                        anchors.right: parent.right
                        text: "المكتبة والامتحانات"
                        font: Theme.cairo("Cairo-Bold", 24)
                        color: "white"
                    }
                    Text {
                        anchors.right: parent.right
                        text: "تصفح ملفات الشرح واختبر مستواك أونلاين"
                        font: Theme.cairo("Cairo-Regular", 14)
                        color: Theme.appSecondaryText
                    }
                }
            }

            RowLayout {
                objectName: "tabSelectionBar"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                spacing: 12

                Item {
                    Layout.fillWidth: true
                }
                Repeater {
                    model: root.viewModel.tabs
                    delegate: AbstractButton {
                        id: tabButton
                        required property var modelData
                        required property int index
                        readonly property bool selected: root.viewModel.selectedTab === modelData.title
                        objectName: "tabButton" + index
                        topPadding: 10
                        bottomPadding: 10
                        leftPadding: 20
                        rightPadding: 20
                        text: modelData.title
                        contentItem: Row {
                            spacing: 8
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tabButton.text
                                font: Theme.cairo("Cairo-SemiBold", 15)
                                color: tabButton.selected ? "white" : Theme.appSecondaryText
                            }
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: tabButton.modelData.symbol
                                size: 15
                                color: tabButton.selected ? "white" : Theme.appSecondaryText
                            }
                        }
                        background: Rectangle {
                            radius: 10
                            antialiasing: true
                            color: tabButton.selected ? Theme.appPrimary : Theme.appCardBackground
                            border.width: 1
                            border.color: tabButton.selected ? Theme.appPrimary : Theme.appBorder
                            Behavior on color {
                                ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
                            }
                        }
                        onClicked: root.viewModel.selectedTab = modelData.title
                    }
                }
            }

            Item {
                objectName: "contentArea"
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Subscribers-only panel, before anything else.
                Item {
                    objectName: "restrictedLockOverlay"
                    anchors.fill: parent
                    visible: root.viewModel.contentState === "restricted"

                    Item {
                        id: lockPanel
                        anchors.centerIn: parent
                        width: Math.min(520, parent.width - 40)
                        height: lockColumn.implicitHeight + 64
                        CardBackground {
                            anchors.fill: parent
                        }
                        Column {
                            id: lockColumn
                            x: 32
                            y: 32
                            width: parent.width - 64
                            spacing: 20
                            SymbolIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: "lock.shield.fill"
                                size: 56
                                color: "orange"
                            }
                            Text {
                                objectName: "lockTitle"
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: "🔒 المحتوى للمشتركين فقط"
                                font: Theme.cairo("Cairo-Bold", 24)
                                color: "white"
                            }
                            Text {
                                objectName: "lockMessage"
                                x: 16
                                width: parent.width - 32
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: "هذا القسم مخصص للطلاب المشتركين فقط. يحتوي على ملفات الشرح، أوراق العمل، والمذكرات الخاصة بالمنهج، بالإضافة للامتحانات الدورية التفاعلية."
                                font: Theme.cairo("Cairo-Regular", 14)
                                color: Theme.appSecondaryText
                                lineHeightMode: Text.FixedHeight
                                lineHeight: lockMetrics.height + 6
                                FontMetrics {
                                    id: lockMetrics
                                    font: Theme.cairo("Cairo-Regular", 14)
                                }
                            }
                            Item {
                                width: parent.width
                                height: whatsAppButton.implicitHeight + 6
                                DropShadow {
                                    anchors.fill: whatsAppButton
                                    source: whatsAppButton
                                    color: Qt.rgba(0, 0, 0, 0.3)
                                    radius: 6
                                    samples: 13
                                    verticalOffset: 3
                                    transparentBorder: true
                                }
                                AbstractButton {
                                    id: whatsAppButton
                                    objectName: "subscribeWhatsAppButton"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    topPadding: 14
                                    bottomPadding: 14
                                    leftPadding: 28
                                    rightPadding: 28
                                    text: "تواصل معنا عبر واتساب للاشتراك 💬"
                                    contentItem: Row {
                                        spacing: 10
                                        SymbolIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: "message.fill"
                                            size: 15
                                            color: "white"
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: whatsAppButton.text
                                            font: root.styleFont(13, true)
                                            color: "white"
                                        }
                                    }
                                    background: Rectangle {
                                        radius: 12
                                        antialiasing: true
                                        color: whatsAppButton.down ? Qt.darker(root.whatsAppColor, 1.15)
                                                                   : root.whatsAppColor
                                    }
                                    onClicked: AppConstants.openWhatsApp()
                                }
                            }
                        }
                    }
                }

                Column {
                    objectName: "loadingIndicator"
                    anchors.centerIn: parent
                    visible: root.viewModel.contentState === "loading"
                    spacing: 10
                    Spinner {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        color: "white"
                    }
                    Text {
                        objectName: "loadingLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "جاري تحميل البيانات..."
                        font: Theme.cairo("Cairo-Regular", 14)
                        color: "white"
                    }
                }

                // The chosen list. Cards are made only as they scroll into view.
                ListView {
                    id: list
                    objectName: root.viewModel.selectedTab === "ملفات PDF" ? "pdfFilesGrid"
                                                                           : "examsGrid"
                    readonly property bool showsPdfs: objectName === "pdfFilesGrid"
                    anchors.fill: parent
                    visible: root.viewModel.contentState === "list"
                    clip: true
                    spacing: 14
                    bottomMargin: 20
                    boundsBehavior: Flickable.StopAtBounds
                    model: showsPdfs ? root.viewModel.filteredPdfFiles : root.viewModel.filteredExams
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                    }

                    header: Item {
                        width: list.width
                        height: list.count === 0 ? emptyCard.implicitHeight : 0
                        EmptyState {
                            id: emptyCard
                            objectName: "emptyState"
                            visible: list.count === 0
                            x: 20
                            width: parent.width - 40
                            height: implicitHeight
                            message: list.showsPdfs ? "لا توجد ملفات PDF متاحة حالياً"
                                                    : "لا توجد امتحانات مخصصة حالياً"
                        }
                    }

                    delegate: Item {
                        id: row
                        required property var modelData
                        required property int index
                        width: list.width
                        height: itemCard.implicitHeight
                        ItemCard {
                            id: itemCard
                            objectName: (list.showsPdfs ? "pdfCard_" : "examCard_") + row.modelData.id
                            x: 20
                            width: parent.width - 40
                            height: implicitHeight
                            item: row.modelData
                            tileColor: list.showsPdfs ? "red" : Theme.appPrimary
                            tileSymbol: list.showsPdfs ? "doc.richtext.fill" : "checkmark.seal.fill"
                            buttonText: list.showsPdfs ? "معاينة / فتح" : "بدء الامتحان"
                            buttonSymbol: list.showsPdfs ? "eye.fill" : "square.and.pencil"
                            buttonColor: list.showsPdfs ? Theme.appPrimary : Theme.appSuccess
                            captionText: list.showsPdfs ? "ملف PDF للمعاينة والتحميل" : "نموذج امتحان أونلاين"
                            captionSymbol: list.showsPdfs ? "doc.fill" : "doc.text.fill"
                            onActivated: list.showsPdfs ? root.viewModel.openPdf(row.modelData.id)
                                                        : root.viewModel.openExam(row.modelData.id)
                        }
                    }
                }
            }
        }

        Divider {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
        }

        // Category column.
        ColumnLayout {
            objectName: "categorySidebar"
            Layout.preferredWidth: 240
            Layout.maximumWidth: 240
            Layout.fillHeight: true
            spacing: 12

            Text {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 20
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: "الأقسام التعليمية"
                font: root.headlineFont
                color: Theme.appMutedText
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true

                Column {
                    x: 10
                    width: parent.width - 20
                    spacing: 6
                    Repeater {
                        model: root.viewModel.categories
                        delegate: AbstractButton {
                            id: categoryButton
                            required property string modelData
                            required property int index
                            readonly property bool selected: root.viewModel.selectedCategory === modelData
                            objectName: "categoryButton" + index
                            width: parent.width
                            topPadding: 10
                            bottomPadding: 10
                            leftPadding: 16
                            rightPadding: 16
                            text: modelData
                            contentItem: RowLayout {
                                spacing: 8
                                SymbolIcon {
                                    visible: categoryButton.selected
                                    name: "checkmark.circle.fill"
                                    size: 14
                                    color: Theme.appPrimary
                                }
                                Item {
                                    Layout.fillWidth: true
                                }
                                Text {
                                    Layout.maximumWidth: categoryButton.availableWidth - 22
                                    text: categoryButton.text
                                    font: root.styleFont(13, categoryButton.selected)
                                    color: categoryButton.selected ? Theme.appPrimary : "white"
                                    horizontalAlignment: Text.AlignRight
                                    wrapMode: Text.WordWrap
                                }
                            }
                            background: Rectangle {
                                radius: 8
                                antialiasing: true
                                color: categoryButton.selected
                                       ? Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g, Theme.appPrimary.b, 0.15)
                                       : "transparent"
                                Behavior on color {
                                    ColorAnimation { duration: 200 }
                                }
                            }
                            onClicked: root.viewModel.selectedCategory = modelData
                        }
                    }
                }
            }
        }
    }
}
