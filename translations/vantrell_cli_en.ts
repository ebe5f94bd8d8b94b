<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>vantrell::cli::Scan</name>
    <message numerus="yes">
        <source>Incomplete, template problems: %n</source>
        <translation>
            <numerusform>Incomplete, template problems: %n</numerusform>
            <numerusform>Incomplete, template problems: %n</numerusform>
        </translation>
    </message>
</context>
</TS>
