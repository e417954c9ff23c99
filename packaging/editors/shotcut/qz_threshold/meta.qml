// SPDX-License-Identifier: GPL-2.0-or-later
// QZ Threshold in Shotcut's filter list: the frei0r filter, with keyframes for the threshold and
// the blend. Projects store the parameters by index, '0' to '3'.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    objectName: 'qzThreshold'
    name: qsTr('QZ Threshold')
    keywords: qsTr('black white binary luminance saturation alpha') + ' qz threshold'
    mlt_service: 'frei0r.qz_threshold'
    qml: 'ui.qml'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0', '3']
        parameters: [
            Parameter {
                name: qsTr('Threshold')
                property: '0'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Blend w. Original')
                property: '3'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
