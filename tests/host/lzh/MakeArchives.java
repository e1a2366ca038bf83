// Writes the LZH archives that the jlha command cannot: methods -lh1-, -lh4-, -lzs-, -lz5-
// and -lz4- at header levels 0 to 3, and every method at level 3, through the jLHA library.
// Usage: java -cp jlha.jar:. MakeArchives SOURCE_DIR OUT_DIR METHOD LEVEL...
import jp.gr.java_conf.dangan.util.lha.CRC16;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

import java.io.File;
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Properties;

public class MakeArchives {
    // Folders first, each before its contents, names in sorted order.
    static void collect(File dir, String prefix, List<String> paths) {
        String[] names = dir.list();
        Arrays.sort(names);
        for (String name : names) {
            File f = new File(dir, name);
            if (f.isDirectory()) {
                paths.add(prefix + name + File.separator);
                collect(f, prefix + name + File.separator, paths);
            } else {
                paths.add(prefix + name);
            }
        }
    }

    public static void main(String[] args) throws Exception {
        File source = new File(args[0]);
        String method = args[2];
        List<String> paths = new ArrayList<>();
        collect(source, "", paths);
        Properties properties = new Properties();
        properties.setProperty("lha.encoding", "Windows-31J");
        for (int i = 3; i < args.length; i++) {
            int level = Integer.parseInt(args[i]);
            String name = "g" + method.replace("-", "_") + level + ".lzh";
            try (FileOutputStream file = new FileOutputStream(new File(args[1], name))) {
                LhaOutputStream out = new LhaOutputStream(file, properties);
                for (String path : paths) {
                    boolean folder = path.endsWith(File.separator);
                    LhaHeader header = new LhaHeader(path);
                    header.setHeaderLevel(level);
                    header.setCompressMethod(folder ? "-lhd-" : method);
                    byte[] bytes = folder ? new byte[0]
                                          : Files.readAllBytes(new File(source, path).toPath());
                    if (method.equals("-lz4-") && !folder) {
                        // The library turns data that does not shrink into -lh0-; -lz4- never
                        // shrinks, so its entries go in as they are, sizes and CRC given.
                        CRC16 crc = new CRC16();
                        crc.update(bytes, 0, bytes.length);
                        header.setOriginalSize(bytes.length);
                        header.setCompressedSize(bytes.length);
                        header.setCRC((int) crc.getValue());
                        out.putNextEntryAlreadyCompressed(header);
                    } else {
                        out.putNextEntry(header);
                    }
                    out.write(bytes);
                    out.closeEntry();
                }
                out.close();
            }
        }
    }
}
