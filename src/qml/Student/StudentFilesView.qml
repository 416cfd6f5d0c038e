import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The library section: search and title, the two tab buttons, the cards of the chosen list and
// the category column at the right edge. Students without a subscription see the
// subscribers-only panel in place of the lists. Every rule lives in the view model, which is
// built anew on every visit and reads everything again.
Item {
    id: root
    objectName: "studentFilesView"

    readonly property StudentFilesViewModel viewModel: StudentFilesViewModel {}

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    // The columns from the right, as Tab reads them: the categories, then the library.
    RowLayout {
        anchors.fill: parent
        spacing: 0
        layoutDirection: Qt.RightToLeft

        FilesCategorySidebar {
            Layout.preferredWidth: 240
            Layout.maximumWidth: 240
            Layout.fillHeight: true
            viewModel: root.viewModel
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            implicitWidth: 1
            color: Theme.appBorder
        }

        // Main column: header, tab bar, content.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            FilesHeaderSection {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                viewModel: root.viewModel
            }

            FilesTabBar {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                viewModel: root.viewModel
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

                    FilesRestrictedPanel {
                        anchors.centerIn: parent
                        width: Math.min(520, parent.width - 40)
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
                    ScreenText {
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
                    // A control inside that the keyboard moves to is scrolled into view.
                    FocusFollower {
                        flickable: list
                    }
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
                        FilesEmptyState {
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
                        FilesItemCard {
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
    }
}
