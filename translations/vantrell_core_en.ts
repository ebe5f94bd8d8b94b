<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>vantrell::L10n</name>
    <message numerus="yes">
        <source>Resend in %ns</source>
        <translation>
            <numerusform>Resend in %ns</numerusform>
            <numerusform>Resend in %ns</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Waiting for the service · retrying in %n s</source>
        <translation>
            <numerusform>Waiting for the service · retrying in %n s</numerusform>
            <numerusform>Waiting for the service · retrying in %n s</numerusform>
        </translation>
    </message>
</context>
</TS>
