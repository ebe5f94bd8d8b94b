<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>vantrell::gui::BatchReviewPanel</name>
    <message numerus="yes">
        <source>%n session(s) ready</source>
        <translation>
            <numerusform>%n session ready</numerusform>
            <numerusform>%n sessions ready</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Add %n session(s)</source>
        <translation>
            <numerusform>Add %n session</numerusform>
            <numerusform>Add %n sessions</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n session(s) added to the queue</source>
        <translation>
            <numerusform>%n session added to the queue</numerusform>
            <numerusform>%n sessions added to the queue</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantrell::gui::NewJobPanel</name>
    <message numerus="yes">
        <source>Detected files (%n)</source>
        <translation>
            <numerusform>Detected files (%n)</numerusform>
            <numerusform>Detected files (%n)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files · %1</source>
        <translation>
            <numerusform>%n file · %1</numerusform>
            <numerusform>%n files · %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantrell::gui::QueuePage</name>
    <message numerus="yes">
        <source>Pause %n selected</source>
        <translation>
            <numerusform>Pause %n selected</numerusform>
            <numerusform>Pause %n selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Resume %n selected</source>
        <translation>
            <numerusform>Resume %n selected</numerusform>
            <numerusform>Resume %n selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Retry %n selected</source>
        <translation>
            <numerusform>Retry %n selected</numerusform>
            <numerusform>Retry %n selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Remove %n selected…</source>
        <translation>
            <numerusform>Remove %n selected…</numerusform>
            <numerusform>Remove %n selected…</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantrell::gui::RemoveJobDialog</name>
    <message numerus="yes">
        <source>Remove these %n jobs from the queue? Running uploads stop. Uploaded data on the server is kept.</source>
        <translation>
            <numerusform>Remove this job from the queue? If it is uploading, the upload stops. Uploaded data on the server is kept.</numerusform>
            <numerusform>Remove these %n jobs from the queue? Running uploads stop. Uploaded data on the server is kept.</numerusform>
        </translation>
    </message>
</context>
</TS>
