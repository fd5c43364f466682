// Prints an .xls workbook as Apache POI reads it, as JSON in the shape dump_xls.py prints: every
// sheet's name and rows (each as wide as the sheet, an empty cell as ""), the cells that are not
// text and the text cells that hold an empty text. POI refuses a workbook whose records it cannot
// accept; the exception then goes to stderr with exit code 1. (Debian's poi-ooxml-schemas lacks
// the type system POI needs for .xlsx, so .xlsx files are read by openpyxl and xlrd instead.)
// Compile with javac -cp <poi and its jars> -d DIR PoiDump.java, run with java -cp DIR:<jars> PoiDump FILE
import java.io.File;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;
import org.apache.poi.ss.usermodel.Workbook;

public class PoiDump {
    static void string(StringBuilder out, String s) {
        out.append('"');
        for (int i = 0; i < s.length(); ++i) {
            char c = s.charAt(i);
            if (c == '"' || c == '\\')
                out.append('\\').append(c);
            else if (c < 0x20)
                out.append(String.format("\\u%04x", (int) c));
            else
                out.append(c);
        }
        out.append('"');
    }

    static void dump(StringBuilder out, Workbook book) {
        for (int s = 0; s < book.getNumberOfSheets(); ++s) {
            Sheet sheet = book.getSheetAt(s);
            if (s > 0)
                out.append(", ");
            out.append("{\"name\": ");
            string(out, sheet.getSheetName());
            out.append(", \"rows\": [");
            int nonText = 0, emptyTexts = 0;
            int rows = sheet.getPhysicalNumberOfRows() == 0 ? 0 : sheet.getLastRowNum() + 1;
            int width = 0;
            for (int r = 0; r < rows; ++r) {
                Row row = sheet.getRow(r);
                if (row != null)
                    width = Math.max(width, row.getLastCellNum());
            }
            for (int r = 0; r < rows; ++r) {
                if (r > 0)
                    out.append(", ");
                out.append('[');
                Row row = sheet.getRow(r);
                for (int c = 0; c < width; ++c) {
                    if (c > 0)
                        out.append(", ");
                    Cell cell = row == null ? null : row.getCell(c);
                    if (cell == null || cell.getCellType() == CellType.BLANK) {
                        out.append("\"\"");
                        continue;
                    }
                    if (cell.getCellType() != CellType.STRING) {
                        ++nonText;
                        out.append("\"\"");
                    } else {
                        String text = cell.getStringCellValue();
                        if (text.isEmpty())
                            ++emptyTexts;
                        string(out, text);
                    }
                }
                out.append(']');
            }
            out.append("], \"nonText\": ").append(nonText);
            out.append(", \"emptyTexts\": ").append(emptyTexts);
            out.append('}');
        }
    }

    public static void main(String[] args) throws Exception {
        StringBuilder out = new StringBuilder("{\"sheets\": [");
        try (POIFSFileSystem fs = new POIFSFileSystem(new File(args[0]), true);
             HSSFWorkbook book = new HSSFWorkbook(fs.getRoot(), true)) {
            dump(out, book);
        }
        out.append("]}");
        PrintStream stdout = new PrintStream(System.out, true, StandardCharsets.UTF_8);
        stdout.print(out);
    }
}
