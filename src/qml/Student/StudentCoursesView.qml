import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The course section: the main column (header with the search field and the title, then the
// cards or a loading, error or empty state) beside the column of the academic categories.
// Built anew on every visit, with a new view model that loads the courses again.
Rectangle {
    id: root
    objectName: "studentCoursesView"
    color: Theme.appBackground

    readonly property StudentCoursesViewModel viewModel: StudentCoursesViewModel {}
    // Which content the main column shows: "loading", "error", "empty" or "list".
    readonly property string contentState: viewModel.isLoading ? "loading"
                                         : viewModel.hasErrorMessage ? "error"
                                         : viewModel.filteredCount === 0 ? "empty" : "list"

    Component.onCompleted: viewModel.fetchCourses()

    // Set by the shell while a lesson plays over the screen: the warm-ups below wait meanwhile,
    // so that no frame or card of theirs holds up the lesson's first picture.
    property bool coveredByLesson: false
    onCoveredByLessonChanged: {
        if (coveredByLesson)
            spareWarmer.stop()
        else
            spareWarmer.pause()
    }

    // Cards of rows the list let go of, kept for the next rows. A search that replaces the
    // list mostly needs the same cards with other courses, which is far cheaper than building
    // them, so the first frame after it stays short.
    property var spareCards: []
    readonly property int maxSpareCards: 24

    function takeCard(slot) {
        // Best a card with as many lessons, whose lesson rows are refilled in place.
        let card = null
        for (let i = spareCards.length - 1; i >= 0 && !card; --i) {
            if (spareCards[i].viewModel.lessonCount === slot.lessonCount)
                card = spareCards.splice(i, 1)[0]
        }
        if (!card)
            card = spareCards.pop()
        if (card) {
            card.showSubscribeAlert = false
        } else {
            card = cardComponent.createObject(root, {
                courseId: slot.courseId,
                course: slot.course,
                isSubscribed: slot.isSubscribed
            })
        }
        card.courseId = Qt.binding(() => slot.courseId)
        card.course = Qt.binding(() => slot.course)
        card.isSubscribed = Qt.binding(() => slot.isSubscribed)
        card.width = Qt.binding(() => slot.width)
        card.parent = slot
        return card
    }

    function giveCard(card) {
        card.parent = null
        if (card.subscribeAlert) {
            card.subscribeAlert.destroy()
            card.subscribeAlert = null
        }
        if (spareCards.length < maxSpareCards)
            spareCards.push(card)
        else
            card.destroy()
    }

    // A keystroke can replace every row of the list at once, and the list builds the new rows
    // before it lets the old ones go; so once typing pauses, spare cards are made (one per
    // turn, like the rows the list holds) until there is one for each row, and the next
    // keystroke builds none.
    Timer {
        id: spareWarmer
        interval: 250
        onTriggered: {
            const slots = Array.prototype.filter.call(courseList.contentItem.children,
                                                      item => item.card)
            const wanted = Math.min(root.maxSpareCards, slots.length)
            if (root.contentState !== "list" || root.spareCards.length >= wanted)
                return
            // A shown course's lessons, so its rows are built; no id, so it is never taken
            // for the shown card.
            const model = slots[root.spareCards.length % slots.length]
            const card = cardComponent.createObject(root, {
                courseId: "",
                course: model.course,
                isSubscribed: model.isSubscribed
            })
            card.parent = null
            root.spareCards.push(card)
            interval = 30
            restart()
        }
        function pause() {
            interval = 250
            if (!root.coveredByLesson)
                restart()
        }
    }
    Connections {
        target: root.viewModel
        function onFilteredCoursesChanged() { spareWarmer.pause() }
        function onSearchTextChanged() { spareWarmer.pause() }
    }

    // The cards' faces, drawn once out of sight while the screen opens (see GlyphWarmer).
    GlyphWarmer {
        paused: root.coveredByLesson
        faces: [Theme.cairo("Cairo-Bold", 20), Theme.cairo("Cairo-Regular", 14),
                Theme.cairo("Cairo-SemiBold", 15), Qt.font({ pixelSize: 10, weight: Font.Bold })]
    }

    Component {
        id: cardComponent
        CourseCardView {
            onSelectVideo: video => root.viewModel.playVideo(video)
        }
    }

    // The columns from the right, as Tab reads them: the categories, then the courses.
    RowLayout {
        anchors.fill: parent
        spacing: 0
        layoutDirection: Qt.RightToLeft

        // The category column.
        Rectangle {
            objectName: "categoryColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            color: Qt.rgba(Theme.appCardBackground.r, Theme.appCardBackground.g,
                           Theme.appCardBackground.b, 0.5)

            ColumnLayout {
                anchors.fill: parent
                spacing: 12

                ScreenText {
                    objectName: "categoriesHeading"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 20
                    text: "الأقسام التعليمية"
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.appMutedText
                    horizontalAlignment: Text.AlignRight
                }

                ListView {
                    id: categoryList
                    objectName: "categoryList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    leftMargin: 10
                    rightMargin: 10
                    spacing: 6
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: root.viewModel.categories
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                    }
                    delegate: AbstractButton {
                        id: categoryButton
                        required property string modelData
                        required property int index
                        readonly property bool selected: modelData === root.viewModel.selectedCategory
                        objectName: "categoryButton" + index
                        Accessible.name: modelData
                        Accessible.selectable: true
                        Accessible.selected: selected
                        width: categoryList.width - categoryList.leftMargin - categoryList.rightMargin
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 10
                        bottomPadding: 10
                        hoverEnabled: true
                        onClicked: root.viewModel.selectedCategory = modelData

                        contentItem: RowLayout {
                            SymbolIcon {
                                objectName: "categoryCheck"
                                visible: categoryButton.selected
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                                name: "checkmark.circle.fill"
                                size: 14
                                color: Theme.appPrimary
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Text {
                                objectName: "categoryText"
                                Layout.maximumWidth: categoryButton.availableWidth - 20
                                text: categoryButton.modelData
                                font.pixelSize: 13
                                font.bold: categoryButton.selected
                                color: categoryButton.selected ? Theme.appPrimary : "white"
                                horizontalAlignment: Text.AlignRight
                                wrapMode: Text.Wrap
                            }
                        }
                        FocusRing {
                            cornerRadius: 8
                        }
                        background: Rectangle {
                            radius: 8
                            antialiasing: true
                            color: categoryButton.selected
                                   ? Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g,
                                             Theme.appPrimary.b, 0.15)
                                   : "transparent"
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.appBorder
        }

        // The main column.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            RowLayout {
                objectName: "coursesHeader"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 20

                Rectangle {
                    id: searchBox
                    objectName: "searchBox"
                    Layout.preferredWidth: 250
                    implicitHeight: searchRow.implicitHeight + 16
                    radius: 8
                    color: Theme.appCardBackground
                    antialiasing: true

                    RowLayout {
                        id: searchRow
                        anchors.fill: parent
                        anchors.margins: 8
                        SymbolIcon {
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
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
                            font.pixelSize: 13
                            placeholderText: "بحث عن كورس..."
                            placeholderTextColor: Theme.appMutedText
                            horizontalAlignment: TextInput.AlignRight
                            selectByMouse: true
                            selectionColor: Theme.appPrimary
                            text: root.viewModel.searchText
                            onTextChanged: root.viewModel.searchText = text
                            Accessible.name: placeholderText
                            Accessible.searchEdit: true
                        }
                    }
                    // The keyboard's ring, as the other controls show it.
                    FocusRing {
                        control: searchBox
                        visible: searchField.activeFocus
                                 && (searchField.focusReason === Qt.TabFocusReason
                                     || searchField.focusReason === Qt.BacktabFocusReason
                                     || searchField.focusReason === Qt.ShortcutFocusReason)
                    }
                }

                Item {
                    Layout.fillWidth: true
                }

                ScreenText {
                    objectName: "coursesTitle"
                    text: "الكورسات المتاحة"
                    font.pixelSize: 22
                    font.bold: true
                    color: "white"
                }
            }

            Item {
                objectName: "coursesContent"
                Layout.fillWidth: true
                Layout.fillHeight: true

                Column {
                    objectName: "loadingBlock"
                    visible: root.contentState === "loading"
                    anchors.centerIn: parent
                    spacing: 10
                    Spinner {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        color: Theme.appPrimary
                    }
                    ScreenText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "جاري تحميل الكورسات..."
                        font.pixelSize: 13
                        color: Theme.appSecondaryText
                    }
                }

                Column {
                    objectName: "errorBlock"
                    visible: root.contentState === "error"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 40, 520)
                    spacing: 12
                    SymbolIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "exclamationmark.triangle.fill"
                        size: 30
                        width: 30
                        height: 30
                        color: Theme.appError
                    }
                    ScreenText {
                        objectName: "errorText"
                        // The failure (no internet above all) is announced when it shows.
                        Accessible.role: Accessible.AlertMessage
                        width: parent.width
                        text: root.viewModel.errorMessage
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.appSecondaryText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    PrimaryButton {
                        objectName: "retryButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "إعادة المحاولة"
                        backgroundColor: Theme.appSuccess
                        onClicked: root.viewModel.fetchCourses()
                    }
                }

                Column {
                    objectName: "emptyBlock"
                    visible: root.contentState === "empty"
                    anchors.centerIn: parent
                    spacing: 12
                    SymbolIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "book.closed"
                        size: 50
                        width: 50
                        height: 50
                        color: Theme.appMutedText
                    }
                    ScreenText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "لا توجد كورسات متاحة في هذا القسم حالياً"
                        font.pixelSize: 13
                        color: Theme.appSecondaryText
                    }
                }

                // Rows are built as they scroll into view; a keystroke only removes and
                // inserts the rows of the courses it changes, and a row takes a spare card
                // before it builds one.
                ListView {
                    id: courseList
                    objectName: "courseList"
                    // A control inside that the keyboard moves to is scrolled into view.
                    FocusFollower {
                        flickable: courseList
                    }
                    visible: root.contentState === "list"
                    anchors.fill: parent
                    clip: true
                    spacing: 16
                    topMargin: 20
                    bottomMargin: 20
                    leftMargin: 20
                    rightMargin: 20
                    boundsBehavior: Flickable.StopAtBounds
                    cacheBuffer: 400
                    // No current card: a current index would drift with inserted rows, and
                    // after a reset the list would scroll to it and build the cards on the way.
                    currentIndex: -1
                    model: root.viewModel.filteredCourses
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                    }
                    delegate: Item {
                        id: slot
                        required property string courseId
                        required property var course
                        required property bool isSubscribed
                        required property int lessonCount
                        property CourseCardView card: null
                        width: courseList.width - courseList.leftMargin - courseList.rightMargin
                        implicitHeight: card ? card.implicitHeight : 0
                        Component.onCompleted: card = root.takeCard(slot)
                        // A row the list lets go of leaves the list at once (it is deleted
                        // later); its card goes back to the spare ones for the next row.
                        onParentChanged: {
                            if (!parent && card) {
                                root.giveCard(card)
                                card = null
                            }
                        }
                    }
                }
            }
        }
    }
}
