// SPDX-License-Identifier: GPL-2.0-or-later
// The QZ Threshold panel: a slider for the threshold, a list for the channel, a checkbox for
// Invert and a percentage for the blend, with keyframes for the threshold and the blend.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    property string thresholdParam: '0'
    property double thresholdDefault: 0.5
    property string channelParam: '1'
    property string channelDefault: 'luminance'
    // The filter's words for its channels, in the order of the list's entries.
    property var channelValues: ['luminance', 'rgb', 'saturation', 'alpha']
    property string invertParam: '2'
    // Written as a number: MLT reads a word such as "true" as 0.
    property int invertDefault: 0
    property string blendParam: '3'
    property double blendDefault: 0

    function setControls() {
        setKeyframableControls();
        // The filter takes a channel's word in any case and ignores an unknown one.
        var channel = channelValues.indexOf(filter.get(channelParam).toLowerCase());
        channelCombo.currentIndex = Math.max(channel, 0);
        invertCheckbox.checked = filter.getDouble(invertParam) >= 0.5;
    }

    function setKeyframableControls() {
        var position = getPosition();
        var simple = filter.animateIn <= 0 && filter.animateOut <= 0;
        blockUpdate = true;
        thresholdSlider.value = filter.getDouble(thresholdParam, position);
        thresholdKeyframesButton.checked = simple && filter.keyframeCount(thresholdParam) > 0;
        blendSlider.value = filter.getDouble(blendParam, position) * 100;
        blendKeyframesButton.checked = simple && filter.keyframeCount(blendParam) > 0;
        blockUpdate = false;
        enableControls(isSimpleKeyframesActive());
    }

    function enableControls(enabled) {
        thresholdSlider.enabled = blendSlider.enabled = enabled;
    }

    function updateSimpleKeyframes() {
        setKeyframableControls();
        updateFilter(thresholdParam, thresholdSlider.value, thresholdKeyframesButton, null);
        updateFilter(blendParam, blendSlider.value / 100, blendKeyframesButton, null);
    }

    keyframableParameters: [thresholdParam, blendParam]
    startValues: [thresholdDefault, blendDefault]
    middleValues: [thresholdDefault, blendDefault]
    endValues: [thresholdDefault, blendDefault]
    width: 350
    height: 180
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set(thresholdParam, thresholdDefault);
            filter.set(channelParam, channelDefault);
            filter.set(invertParam, invertDefault);
            filter.set(blendParam, blendDefault);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [thresholdParam, channelParam, invertParam, blendParam]
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Threshold')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: thresholdSlider

            minimumValue: 0
            maximumValue: 1
            stepSize: 0.001
            decimals: 3
            onValueChanged: updateFilter(thresholdParam, value, thresholdKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: thresholdSlider.value = thresholdDefault
        }

        Shotcut.KeyframesButton {
            id: thresholdKeyframesButton

            onToggled: {
                enableControls(true);
                toggleKeyframes(checked, thresholdParam, thresholdSlider.value);
            }
        }

        Label {
            text: qsTr('Channel')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: channelCombo

            model: [qsTr('Luminance'), qsTr('RGB'), qsTr('Saturation'), qsTr('Alpha')]
            onActivated: filter.set(channelParam, channelValues[currentIndex])
        }

        Shotcut.UndoButton {
            onClicked: {
                channelCombo.currentIndex = channelValues.indexOf(channelDefault);
                filter.set(channelParam, channelDefault);
            }
        }

        Item {
            width: 1
        }

        Item {
            width: 1
        }

        CheckBox {
            id: invertCheckbox

            text: qsTr('Invert')
            onToggled: filter.set(invertParam, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                invertCheckbox.checked = false;
                filter.set(invertParam, invertDefault);
            }
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Blend w. Original')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: blendSlider

            minimumValue: 0
            maximumValue: 100
            stepSize: 0.1
            decimals: 1
            suffix: ' %'
            onValueChanged: updateFilter(blendParam, value / 100, blendKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: blendSlider.value = blendDefault * 100
        }

        Shotcut.KeyframesButton {
            id: blendKeyframesButton

            onToggled: {
                enableControls(true);
                toggleKeyframes(checked, blendParam, blendSlider.value / 100);
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setKeyframableControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged() {
            setKeyframableControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setKeyframableControls();
        }

        target: producer
    }
}
