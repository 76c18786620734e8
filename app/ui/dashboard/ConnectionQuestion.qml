import QtQuick
import QtQuick.Controls.Material
import Tavrin

// The question asked before a connection that changes the computer; a yes
// runs the connection that asked.
DialogFrame {
    id: question

    required property DashboardFrame frame
    // The connection waiting for the answer.
    property var pending: null

    // Runs `run` after a yes.
    function ask(run) {
        pending = run;
        open();
    }

    objectName: "connectionQuestion"
    title: frame.confirmTitle
    sideMargin: 32

    Label {
        text: question.frame.confirmText
        wrapMode: Text.Wrap
        width: parent.width
    }

    footer: DialogButtonBox {
        Button {
            text: question.frame.cancelText
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "questionAccept"
            text: question.frame.confirmAccept
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: {
        const run = pending;
        pending = null;
        if (run)
            run();
    }
    onRejected: pending = null
}
