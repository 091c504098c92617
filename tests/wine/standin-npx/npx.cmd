@ECHO OFF
REM The stand-in npx of the wine tests: runs vite.cjs beside it with the
REM node.exe on PATH. Plain batch: wine's cmd cannot run the shims npm
REM writes into node_modules\.bin.
node "%~dp0vite.cjs" %*
EXIT /B %ERRORLEVEL%
