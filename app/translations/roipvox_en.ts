<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="pt">
<context>
    <name>Tfrm</name>
    <message>
        <source>Interface ROIP / Contr VOX</source>
        <translation>ROIP Interface / VOX Ctrl</translation>
    </message>
    <message>
        <source>Serial:</source>
        <translation>Serial:</translation>
    </message>
    <message>
        <source>1.Ler</source>
        <translation>1.Read</translation>
    </message>
    <message>
        <source>2.Gravar</source>
        <translation>2.Write</translation>
    </message>
    <message>
        <source>Sensibilidade:                 ( 5 )</source>
        <translation>Sensitivity:                     ( 5 )</translation>
    </message>
    <message>
        <source>Tempo Relaxamento:         ( 1200ms )</source>
        <translation>Release time:                      ( 1200ms )</translation>
    </message>
    <message>
        <source>Anti-Loop:                     ( 300ms )</source>
        <translation>Anti-loop:                      ( 300ms )</translation>
    </message>
    <message>
        <source>Roger Bip</source>
        <translation>Roger</translation>
    </message>
    <message>
        <source>Onda Completa</source>
        <translation>Full wave</translation>
    </message>
    <message>
        <source>Meia Onda</source>
        <translation>Half wave</translation>
    </message>
    <message>
        <source>Bip %1</source>
        <translation>Beep %1</translation>
    </message>
    <message>
        <source>%1M</source>
        <translation>%1min</translation>
    </message>
    <message>
        <source>Identificador CW:</source>
        <translation>CW identifier:</translation>
    </message>
    <message>
        <source>Dados de Config: (0)</source>
        <translation>Config data: (0)</translation>
    </message>
    <message>
        <source>Monitor Serial</source>
        <translation>Serial monitor</translation>
    </message>
    <message>
        <source>DEBUG</source>
        <translation>DEBUG</translation>
    </message>
    <message>
        <source>SHWMSG</source>
        <translation>SHWMSG</translation>
    </message>
    <message>
        <source>Erro ao tentar conectar-se a porta serial!</source>
        <translation>Could not connect to the serial port!</translation>
    </message>
    <message>
        <source>Dispositivo sem resposta!</source>
        <translation>No answer from the device!</translation>
    </message>
    <message>
        <source>Configurações enviadas com sucesso!</source>
        <translation>Settings sent successfully!</translation>
    </message>
    <message>
        <source>Falha ao tentar configurar a placa!

Confirme se a porta serial é a correta e o dispositivo ligado!</source>
        <translation>Could not configure the board!

Check that this is the right serial port and that the device is on!</translation>
    </message>
    <message>
        <source>CWCONF RESPOSTA=</source>
        <translation>CWCONF REPLY=</translation>
    </message>
    <message>
        <source>Interface ROIP / Controladora VOX</source>
        <translation>ROIP Interface / VOX Controller</translation>
    </message>
    <message>
        <source>Sensibilidade:                 ( %1 )</source>
        <translation>Sensitivity:                     ( %1 )</translation>
    </message>
    <message>
        <source>Tempo Relaxamento:         ( %1ms )</source>
        <translation>Release time:                      ( %1ms )</translation>
    </message>
    <message>
        <source>Anti-Loop:                     ( %1ms )</source>
        <translation>Anti-loop:                      ( %1ms )</translation>
    </message>
    <message>
        <source>Dados de Config: (%1)</source>
        <translation>Config data: (%1)</translation>
    </message>
    <message>
        <source>A placa não informou: %1. Ajuste esses campos antes de gravar, para que nada do que ela guarda seja sobrescrito sem ser visto (o indicativo e o intervalo se ajustam com o Identificador CW marcado). Nada foi enviado.</source>
        <translation>The board did not say what it holds for: %1. Set them before writing, so that nothing it holds is written over unseen (the callsign and the interval are set with the CW identifier ticked). Nothing was sent.</translation>
    </message>
    <message>
        <source>indicativo</source>
        <translation>callsign</translation>
    </message>
    <message>
        <source>intervalo</source>
        <translation>interval</translation>
    </message>
    <message>
        <source>O dispositivo serial sumiu (desconectado?). A porta foi fechada: conecte a placa de novo e escolha a porta dela.</source>
        <translation>The serial device went away (unplugged?). The port was closed: plug the board in again and choose its port.</translation>
    </message>
    <message>
        <source>O dispositivo serial sumiu durante a gravação, depois de receber as configurações: a placa pode ter as novas configurações com o identificador antigo. Leia a placa para ver o que ela guardou.</source>
        <translation>The serial device went away during the write, after the settings went: the board may hold the new settings with its old identifier. Read the board to see what it kept.</translation>
    </message>
    <message>
        <source>OK: continuar. Abortar: encerrar o programa.</source>
        <translation>OK: go on. Abort: end the program.</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>%1 (PID %2)</source>
        <translation>%1 (PID %2)</translation>
    </message>
    <message>
        <source>%1 e %2</source>
        <translation>%1 and %2</translation>
    </message>
    <message>
        <source>%1 está aberta no %2 para um cliente da rede; feche esse cliente (uma janela ou um roipvoxctl em outro lugar), ou espere que ele termine.</source>
        <translation>%1 is open in %2 for a network client; close that client (a window or a roipvoxctl elsewhere), or wait until it is done.</translation>
    </message>
    <message>
        <source>%1 está aberta em %2; feche-o primeiro.</source>
        <translation>%1 is open in %2; stop it first.</translation>
    </message>
    <message>
        <source>%1 está aberta em %2; feche-os primeiro.</source>
        <translation>%1 is open in %2; stop them first.</translation>
    </message>
</context>
</TS>
